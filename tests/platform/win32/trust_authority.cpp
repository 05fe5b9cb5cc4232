// Adds a certificate authority (a DER file) to the user's root store, as a user trusting a private mirror
// would. Usage: trust_authority CERT.der
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: trust_authority CERT.der\n");
		return 2;
	}
	std::ifstream in(argv[1], std::ios::binary);
	std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
	if (!store || !CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), DWORD(der.size()),
	                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
		fprintf(stderr, "trust_authority: the certificate could not be added (error %lu)\n", GetLastError());
		return 1;
	}
	CertCloseStore(store, 0);
	return 0;
}

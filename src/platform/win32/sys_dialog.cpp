/*
 * Shows the system's common item dialog for opening a file, saving one or picking a folder, and
 * hands back the chosen path. COM is started for the call and stopped after it.
 */
#include "platform/sys_dialog.h"

#include <windows.h>
#include <shobjidl.h>

#include "platform/win32/sys_wide.h"

bool sys_dialog_available() { return true; }

// The system's common item dialog: open, save, or picking a folder.
sys_dialog_result sys_run_dialog(int kind, const std::string& title, const std::string& start, std::string& chosen)
{
	chosen.clear();
	// COM is stopped at the end only if this start succeeded. A thread already set up in another
	// threading model fails here and its COM is left untouched.
	HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
	IFileDialog* dialog = nullptr;
	const CLSID& which = kind == sys_dialog_save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
	const IID& as = kind == sys_dialog_save ? IID_IFileSaveDialog : IID_IFileOpenDialog;
	// The result stays unavailable only when the dialog object cannot be made; once it exists, the
	// result starts as cancelled.
	sys_dialog_result result = sys_dialog_unavailable;
	if (SUCCEEDED(CoCreateInstance(which, nullptr, CLSCTX_INPROC_SERVER, as, reinterpret_cast<void**>(&dialog)))) {
		DWORD options = 0;
		dialog->GetOptions(&options);
		if (kind == sys_dialog_folder) options |= FOS_PICKFOLDERS;
		// FOS_FORCEFILESYSTEM limits the choice to file-system items, so the SIGDN_FILESYSPATH
		// request below can yield a path.
		dialog->SetOptions(options | FOS_FORCEFILESYSTEM);
		dialog->SetTitle(wide_of(title).c_str());
		std::string folder = start, name;
		if (kind == sys_dialog_save) {
			// For saving, start is split at its last slash into folder and name. For example,
			// "C:/out/a.txt" gives folder "C:/out/" and name "a.txt"; a start with no slash is all
			// name and no folder.
			size_t cut = start.find_last_of("/\\");
			name = cut == std::string::npos ? start : start.substr(cut + 1);
			folder = cut == std::string::npos ? "" : start.substr(0, cut + 1);
			dialog->SetFileName(wide_of(name).c_str());
		}
		IShellItem* start_item = nullptr;
		if (!folder.empty() && SUCCEEDED(SHCreateItemFromParsingName(wide_path(folder).c_str(), nullptr, IID_IShellItem,
		                                                             reinterpret_cast<void**>(&start_item)))) {
			dialog->SetFolder(start_item);
			start_item->Release();
		}
		result = sys_dialog_cancelled;
		IShellItem* item = nullptr;
		PWSTR path = nullptr;
		// The chain stops at the first failure, and a dismissed dialog fails Show, so the result
		// stays cancelled and chosen stays empty.
		if (SUCCEEDED(dialog->Show(nullptr)) && SUCCEEDED(dialog->GetResult(&item)) &&
		    SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
			chosen = program_path_of(utf8_of(path));
			result = sys_dialog_chosen;
		}
		// path is still null when any step failed; CoTaskMemFree accepts null.
		CoTaskMemFree(path);
		if (item) item->Release();
		dialog->Release();
	}
	if (SUCCEEDED(com)) CoUninitialize();
	return result;
}

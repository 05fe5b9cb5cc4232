#pragma once
// Partial downloads kept across failed attempts and runs, in $XDG_CACHE_HOME/velmora/ (else
// ~/.cache/velmora/). A part is named after the server, its path there and the signature of the
// version it brings, so that no other file or server can be mistaken for it; beside it, NAME.valid holds
// the validator (ETag or Last-Modified) of the answer its bytes came from. A retry asks for the rest
// with Range and If-Range. Whatever a part brings is still checked against the manifest when unpacked.
#include <string>

#include "net/http.h"

constexpr int part_keep_days = 14; // a part untouched this long is removed
constexpr long long part_cache_cap = 4ll << 30; // the most bytes all parts together keep

// Stream k starts a download: the part it goes into and where the transfer goes on from (`resume`).
// The part is locked for this run; empty when it cannot be had (another run holds it, no cache
// folder), and the stream then downloads into its temporary archive as before.
std::string part_claim(int k, const std::string& server, const std::string& src_path, const std::string& sig,
                       const std::string& suffix, http_resume_struct& resume);
// Called while stream k's download runs: once the answer's header is in, keeps its validator, so
// that a part of a whole (200) or resumed (206) answer can be continued later.
void part_note_answer(int k, const down_class& d);
// Stream k's download ended: complete (the part is then unpacked and removed by the engine), failed or
// stopped. A part that can be continued stays for the next try; anything else of it goes.
void part_release(int k, bool complete);

// Finishing a request of the application's URI scheme with a status, a content type, a body and
// optional headers. Invariant: a request is finished once, on the GTK thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace morvex::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

void finish_request(WebKitURISchemeRequest *request, unsigned status, std::string_view content_type, std::string body,
                    const HeaderList &headers = {});

}  // namespace morvex::shell

// Building the scheme's responses; see responses.hpp.
#include "shell/responses.hpp"

#include <libsoup/soup.h>

#include "shell/gobject_ptr.hpp"

namespace morvex::shell {

void finish_request(WebKitURISchemeRequest *request, unsigned status, std::string_view content_type, std::string body,
                    const HeaderList &headers) {
    const auto size = static_cast<gint64>(body.size());
    // The bytes take the string over, so a large answer is not copied again.
    auto *owned = new std::string(std::move(body));
    GBytes *bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string *>(text); }, owned);
    const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    const auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The headers replace the response's own, so the content type is written among them as well.
    SoupMessageHeaders *soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(soup_headers, "Content-Type", type.c_str());
    for (const auto &[name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace morvex::shell

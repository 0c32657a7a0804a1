// The built interface as the window serves it: the embedded files of the same build, each HTML
// document with the same content-security policy header. Invariant: only files of the embedded set
// are served, so a browser test meets exactly the page the window shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dispatch/bridge_protocol.hpp"
#include "shell/app_config.hpp"

namespace morvex::test_host {

struct PageFile {
    dispatch::BridgeReply reply;
    std::optional<std::string> content_security_policy;  // set for HTML documents only
};

class PageFiles {
public:
    PageFiles();

    // `path` without its query; "/" is the start page. 404 "Not found" outside the set.
    PageFile serve(std::string_view path) const;

private:
    shell::AppConfig config_;
};

}  // namespace morvex::test_host

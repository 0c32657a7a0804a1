// Precompiled for the test host: core.hpp plus the Boost.Beast HTTP server parts it is built on.
// Same rule as records.hpp: third-party and standard headers only, none of the project's own.
#pragma once

#include "core.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

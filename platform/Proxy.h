#pragma once

// The system HTTP proxy. The proxy list has the form the Internet settings use: either "host:port" or
// per-protocol entries "http=host:port;https=host:port;ftp=...". The environment form
// "http://user:password@host:port/" is reduced to "host:port" before the same parsing.

#include "platform/Export.h"

#include <string>
#include <string_view>

namespace platform {

// Applies the list rules to a non-empty proxy list: when it contains "http=", everything up to and
// including the first "http=" is dropped and the rest is cut at the next ';'; then, when a ':' is
// present, `port` becomes the decimal number after the first ':' (0 when that is not a number) and
// `host` the text before it; without ':' `host` is the whole text and `port` is left unchanged.
// A bracketed IPv6 host ("[::1]:3128") keeps its colons. An URL prefix ("http://", user information,
// a trailing path) is removed first. Returns false (outputs untouched) when the list is empty.
PLATFORM_API bool parseProxyList(std::string_view list, std::string& host, int& port);

// The proxy from $http_proxy, else $HTTP_PROXY, through parseProxyList. False (outputs untouched)
// when neither is set or the value is empty.
PLATFORM_API bool systemProxy(std::string& host, int& port);

} // namespace platform

// Small helpers of the crawler and the sitemap page: ASCII case folding (from the platform), an
// owning handle of libcurl's URL API and the one getter of a split address's parts.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/ascii.h"

namespace pomwix {

struct CurlUrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One part of an address split by libcurl into `out` (`flags` as curl_url_get takes them). A part
// the address does not have is empty and not an error; false only when the part cannot be had
// (a decoding failure, for example).
bool curlUrlPart(CURLU* h, CURLUPart part, unsigned flags, std::string& out);

}  // namespace pomwix

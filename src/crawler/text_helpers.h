// Small helpers of the crawler and the sitemap page: ASCII case folding (from the platform) and
// an owning handle of libcurl's URL API.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "platform/ascii.h"

namespace pomwix {

struct CurlUrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

}  // namespace pomwix

// A site profile that passes the profile check, for tests that run submissions: every required
// field filled, a Chinese title and description in code page 936.
#pragma once

#include "platform/codepage.h"
#include "profile/site_profile.h"

namespace pomwix::test {

inline SiteProfile completeProfile() {
    SiteProfile p;
    p.city = "Hangzhou";
    p.address = "1 West Lake Road";
    p.firstname = "Li";
    p.lastname = "Ming";
    p.names = "Li Ming";
    p.email = "li@site.test";
    p.url = "http://www.site.test/";
    p.urltitle = utf8ToGbk("站点").value();
    p.descript = utf8ToGbk("一个网站").value();
    p.engurl = "http://en.site.test/";
    p.engurltitle = "Site";
    p.engdescript = "A site";
    return p;
}

}  // namespace pomwix::test

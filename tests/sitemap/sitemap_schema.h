// Validates a written sitemap against the Sitemap 0.9 schema kept in the tests' data folder.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <string>

#include "support/run_process.h"

namespace pomwix::test {

// Empty when `xml` is a valid Sitemap 0.9 file; otherwise the schema's complaints.
inline std::string sitemapSchemaErrors(const std::string& xml) {
    const std::string xsd = (testSourceDir() / "sitemap" / "data" / "sitemap-0.9.xsd").string();
    std::string errors;
    xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(xsd.c_str());
    xmlSchemaPtr schema = xmlSchemaParse(pctx);
    xmlSchemaFreeParserCtxt(pctx);
    if (!schema) return "schema did not load: " + xsd;
    xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(
        vctx,
        [](void* out, xmlErrorPtr e) {
            if (e && e->message) *static_cast<std::string*>(out) += e->message;
        },
        &errors);
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "sitemaps.xml", nullptr, XML_PARSE_NONET);
    if (!doc)
        errors += "not well-formed XML";
    else if (xmlSchemaValidateDoc(vctx, doc) != 0 && errors.empty())
        errors = "invalid";
    if (doc) xmlFreeDoc(doc);
    xmlSchemaFreeValidCtxt(vctx);
    xmlSchemaFree(schema);
    return errors;
}

}  // namespace pomwix::test

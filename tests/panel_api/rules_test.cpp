// The request rules as pure functions: which Host and Origin headers name the server, what a
// state change's type and body must be, the cookie, and the paths a request may give.
#include "server/rules.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvik::panel {
namespace {

struct HeaderCase {
    const char* header;
    bool allowed;
};

TEST(PanelRules, HostOnTheLoopbackIsOneOfItsNamesWithItsPort) {
    const OwnNames names = own_names("127.0.0.1", 8080, false);
    const HeaderCase cases[] = {
        {"127.0.0.1:8080", true},
        {"localhost:8080", true},
        {"LOCALHOST:8080", true},
        {"[::1]:8080", true},
        {" 127.0.0.1:8080 ", true},
        {"127.0.0.1", false},  // port 80 is not its port
        {"127.0.0.1:8081", false},
        {"127.0.0.1:08080x", false},
        {"evil.example:8080", false},  // a DNS-rebinding name
        {"localhost.evil.example:8080", false},
        {"127.0.0.1.nip.io:8080", false},
        {"", false},
        {":8080", false},
        {"[::1", false},
        {"[]:8080", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:99999999", false},
        {"127.0.0.1:8080@evil.example", false},
        {"user@127.0.0.1:8080", false},
    };
    for (const HeaderCase& c : cases)
        EXPECT_EQ(host_allowed(c.header, names), c.allowed) << "Host: " << c.header;
}

TEST(PanelRules, HostOffTheLoopbackIsTheAddressOrTheHostsNames) {
    const OwnNames specific = own_names("192.168.1.5", 8443, true);
    EXPECT_TRUE(host_allowed("192.168.1.5:8443", specific));
    EXPECT_FALSE(host_allowed("localhost:8443", specific));  // it does not listen there
    const OwnNames every = own_names("0.0.0.0", 443, true, {"Bench-PC", "10.0.0.7"});
    EXPECT_TRUE(host_allowed("bench-pc", every));  // the scheme's own port may be left out
    EXPECT_TRUE(host_allowed("10.0.0.7:443", every));
    EXPECT_TRUE(host_allowed("localhost:443", every));
    EXPECT_FALSE(host_allowed("0.0.0.0:443", every));
    EXPECT_FALSE(host_allowed("10.0.0.8:443", every));
    const OwnNames v6 = own_names("fe80::1", 9000, true);
    EXPECT_TRUE(host_allowed("[fe80::1]:9000", v6));
    EXPECT_FALSE(host_allowed("fe80::1:9000", v6));
}

TEST(PanelRules, OriginIsTheServersOwnSchemeNameAndPort) {
    const OwnNames names = own_names("127.0.0.1", 8080, false);
    const HeaderCase cases[] = {
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", true},
        {"HTTP://LOCALHOST:8080", true},
        {"https://127.0.0.1:8080", false},
        {"http://127.0.0.1:8081", false},
        {"http://127.0.0.1", false},
        {"http://evil.example:8080", false},
        {"http://127.0.0.1:8080/", false},
        {"http://127.0.0.1:8080@evil.example", false},
        {"http://evil.example#@127.0.0.1:8080", false},
        {"null", false},
        {"", false},
        {"http://", false},
        {"127.0.0.1:8080", false},
    };
    for (const HeaderCase& c : cases)
        EXPECT_EQ(origin_allowed(c.header, names), c.allowed) << "Origin: " << c.header;
    const OwnNames secure = own_names("10.0.0.7", 8443, true);
    EXPECT_TRUE(origin_allowed("https://10.0.0.7:8443", secure));
    EXPECT_FALSE(origin_allowed("http://10.0.0.7:8443", secure));
}

TEST(PanelRules, LoopbackAddresses) {
    for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "[::1]", "localhost"})
        EXPECT_TRUE(is_loopback(address)) << address;
    for (const char* address : {"0.0.0.0", "::", "192.168.1.5", "127.0.0.1.evil.example", "127.0.0",
                                "127.0.0.256", "127.0.0.1.", "128.0.0.1", ""})
        EXPECT_FALSE(is_loopback(address)) << address;
}

TEST(PanelRules, OnlyJsonIsAStateChangesType) {
    for (const char* type : {"application/json", "application/json; charset=utf-8",
                             "Application/JSON", " application/json ;charset=UTF-8"})
        EXPECT_TRUE(is_json_content_type(type)) << type;
    for (const char* type :
         {"", "text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
          "application/jsonp", "text/json", "application/json-patch+json"})
        EXPECT_FALSE(is_json_content_type(type)) << type;
}

TEST(PanelRules, ABodyIsOneJsonObjectOfBoundedDepth) {
    EXPECT_TRUE(parse_object_body(R"({"client": "a", "axis": 0})").object);
    EXPECT_TRUE(parse_object_body(" {} ").object);
    for (const char* text : {"", "[]", "1", "\"text\"", "null", "{", "{} {}", "{\"a\":}",
                             "{'a': 1}", "{\"a\": 1,}", "\xff"}) {
        const Body body = parse_object_body(text);
        EXPECT_FALSE(body.object) << text;
        EXPECT_EQ(body.status, 400) << text;
        EXPECT_FALSE(body.error.empty()) << text;
    }
    std::string deep = "{\"a\":";
    for (int i = 0; i < kBodyDepthMax; ++i) deep += "[";
    for (int i = 0; i < kBodyDepthMax; ++i) deep += "]";
    EXPECT_FALSE(parse_object_body(deep + "}").object);
    EXPECT_EQ(parse_object_body(std::string(100000, '[')).status, 400);
    std::string deepest_allowed = "{\"a\":";
    for (int i = 0; i < kBodyDepthMax - 1; ++i) deepest_allowed += "[";
    for (int i = 0; i < kBodyDepthMax - 1; ++i) deepest_allowed += "]";
    EXPECT_TRUE(parse_object_body(deepest_allowed + "}").object);
}

TEST(PanelRules, ClientIds) {
    EXPECT_TRUE(valid_client_id("page-1f3a_B"));
    EXPECT_TRUE(valid_client_id(std::string(64, 'a')));
    for (const std::string& id : {std::string(), std::string(65, 'a'), std::string("a b"),
                                  std::string("a\nb"), std::string("a/b"), std::string("ä")})
        EXPECT_FALSE(valid_client_id(id)) << id;
}

TEST(PanelRules, TheSessionCookieIsFoundAmongOthers) {
    EXPECT_EQ(cookie_value("zarvik_panel=abc", "zarvik_panel"), "abc");
    EXPECT_EQ(cookie_value("a=1; zarvik_panel=abc; b=2", "zarvik_panel"), "abc");
    EXPECT_EQ(cookie_value("a=1;zarvik_panel=\"abc\"", "zarvik_panel"), "abc");
    EXPECT_FALSE(cookie_value("", "zarvik_panel"));
    EXPECT_FALSE(cookie_value("xzarvik_panel=abc; zarvik_panelx=abc", "zarvik_panel"));
    EXPECT_FALSE(cookie_value("zarvik_panel", "zarvik_panel"));
}

TEST(PanelRules, SecretsCompareByEveryByte) {
    EXPECT_TRUE(equal_in_constant_time("secret-token", "secret-token"));
    EXPECT_TRUE(equal_in_constant_time("", ""));
    for (const char* other : {"secret-tokem", "Secret-token", "secret-toke", "secret-token!", ""})
        EXPECT_FALSE(equal_in_constant_time("secret-token", other)) << other;
    EXPECT_FALSE(equal_in_constant_time(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(PanelRules, ARelativePathStaysBelowItsRoot) {
    for (const char* path : {"part.ngc", "sub/part.ngc", "a/b/c.zr", "..part.ngc", "part..ngc"})
        EXPECT_FALSE(relative_path_problem(path)) << path;
    for (const std::string& path :
         {std::string(), std::string("/etc/passwd"), std::string("../x.ngc"),
          std::string("sub/../../x.ngc"), std::string("sub/.."), std::string("./x.ngc"),
          std::string("sub//x.ngc"), std::string("sub/"), std::string("..\\x.ngc"),
          std::string("x.ngc\0.txt", 10), std::string(5000, 'a')})
        EXPECT_TRUE(relative_path_problem(path)) << path;
}

TEST(PanelRules, ProgramNamesAndPageTypes) {
    // G-code only: the panel runs no zarvik-run script.
    for (const char* name : {"part.ngc", "PART.NGC", "a.nc", "a.Gcode", "a.tap", "sub/a.ngc"})
        EXPECT_TRUE(names_a_program(name)) << name;
    for (const char* name : {"part", ".ngc", "dir/.ngc", "part.ngc.txt", "part.sh", "demo.zr",
                             "DEMO.ZR", "ngc", "a.ngcx", "a.gcod", "a.n"})
        EXPECT_FALSE(names_a_program(name)) << name;
    EXPECT_EQ(content_type_for("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("js/app.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("panel.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("icon.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_for("shot.PNG"), "image/png");
    EXPECT_EQ(content_type_for("README"), "application/octet-stream");
}

TEST(PanelRules, AnOpenRequestIsAFileOrAnUpload) {
    const OpenRequest file = parse_open_request({{"client", "a"}, {"dir", 1}, {"path", "p.ngc"}});
    EXPECT_EQ(file.status, 200);
    EXPECT_FALSE(file.upload);
    EXPECT_EQ(file.dir, 1u);
    EXPECT_EQ(file.path, "p.ngc");
    const OpenRequest upload =
        parse_open_request({{"client", "a"}, {"name", "up.ngc"}, {"text", "G0 X1\n"}});
    EXPECT_EQ(upload.status, 200);
    EXPECT_TRUE(upload.upload);
    EXPECT_EQ(upload.name, "up.ngc");
    EXPECT_EQ(upload.text, "G0 X1\n");
    const nlohmann::json refused[] = {
        {{"client", "a"}},
        {{"dir", 0}, {"path", "p.ngc"}, {"name", "u.ngc"}, {"text", ""}},
        {{"dir", -1}, {"path", "p.ngc"}},
        {{"dir", 0.5}, {"path", "p.ngc"}},
        {{"dir", "0"}, {"path", "p.ngc"}},
        {{"dir", 0}},
        {{"dir", 0}, {"path", 7}},
        {{"name", "u.ngc"}},
        {{"name", "u.ngc"}, {"text", 1}},
        {{"name", ""}, {"text", ""}},
        {{"name", "../u.ngc"}, {"text", ""}},
        {{"name", "u.sh"}, {"text", ""}},
        {{"name", "u.zr"}, {"text", ""}},
        {{"name", std::string(300, 'a') + ".ngc"}, {"text", ""}},
        {{"name", "u.ngc"}, {"text", std::string(kProgramSizeMax + 1, 'G')}},
    };
    for (const nlohmann::json& body : refused) {
        const OpenRequest request = parse_open_request(body);
        EXPECT_EQ(request.status, 422) << body.dump().substr(0, 100);
        EXPECT_FALSE(request.error.empty());
    }
    EXPECT_EQ(
        parse_open_request({{"name", "u.ngc"}, {"text", std::string(kProgramSizeMax, 'G')}}).status,
        200);
}

}  // namespace
}  // namespace zarvik::panel

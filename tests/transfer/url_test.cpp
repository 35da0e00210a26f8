#include "transfer/url.h"

#include <gtest/gtest.h>

#include "kernel/data_buffer.h"
#include "transfer/fetch.h"
#include "transfer/transfer_result.h"

namespace ZephUtil {
namespace {

UrlParts Split(const std::string& url) {
    UrlParts parts;
    EXPECT_EQ(SplitUrl(url, &parts), kTransferOk) << url;
    return parts;
}

TEST(SplitUrlTest, SchemeHostPortAndPathWithoutItsSlash) {
    const UrlParts parts = Split("http://patches.example.com/dir/file");
    EXPECT_EQ(parts.scheme, "http");
    EXPECT_EQ(parts.host, "patches.example.com");
    EXPECT_EQ(parts.port, 80);
    EXPECT_EQ(parts.path, "dir/file");
    EXPECT_EQ(parts.user, "");
    EXPECT_EQ(Split("http://host").path, "");
    EXPECT_EQ(Split("HTTPS://host/x").scheme, "https");
    EXPECT_EQ(Split("https://host/x").port, 443);
    EXPECT_EQ(Split("ftp://host/x").port, 21);
}

TEST(SplitUrlTest, UserInformationAndExplicitPort) {
    const UrlParts parts = Split("ftp://ann:secret@files.example.com:2121/builds/a.zip");
    EXPECT_EQ(parts.user, "ann");
    EXPECT_EQ(parts.password, "secret");
    EXPECT_EQ(parts.host, "files.example.com");
    EXPECT_EQ(parts.port, 2121);
    EXPECT_EQ(parts.path, "builds/a.zip");
    // The password runs to the last '@' of the host part and keeps its colons.
    const UrlParts odd = Split("ftp://ann:p@ss:w@host/f");
    EXPECT_EQ(odd.user, "ann");
    EXPECT_EQ(odd.password, "p@ss:w");
    EXPECT_EQ(odd.host, "host");
    EXPECT_EQ(Split("ftp://ann@host/f").password, "");
}

TEST(SplitUrlTest, AnAtSignInThePathStaysInThePath) {
    const UrlParts parts = Split("http://host/archive/build@46957.zip");
    EXPECT_EQ(parts.host, "host");
    EXPECT_EQ(parts.user, "");
    EXPECT_EQ(parts.path, "archive/build@46957.zip");
}

TEST(SplitUrlTest, PortsThatAreNotNumbersCountAsAbsent) {
    EXPECT_EQ(Split("http://host:abc/x").port, 80);
    EXPECT_EQ(Split("http://host:/x").port, 80);
    EXPECT_EQ(Split("gopher://host:70/x").port, 70);
    EXPECT_EQ(Split("gopher://host:70/x").scheme, "gopher");
}

TEST(SplitUrlTest, SchemeFromThePortOrTheHostName) {
    EXPECT_EQ(Split("host:21/x").scheme, "ftp");
    EXPECT_EQ(Split("host:443/x").scheme, "https");
    EXPECT_EQ(Split("host:80/x").scheme, "http");
    const UrlParts ftp = Split("FTP.example.com/pub/x");
    EXPECT_EQ(ftp.scheme, "ftp");
    EXPECT_EQ(ftp.port, 21);
    EXPECT_EQ(Split("Https.example.com/x").scheme, "https");
    EXPECT_EQ(Split("httpmirror.example.com/x").scheme, "http");
    const UrlParts other = Split("example.com:8080/x");
    EXPECT_EQ(other.scheme, "http");
    EXPECT_EQ(other.port, 8080);
}

TEST(SplitUrlTest, RejectedUrls) {
    UrlParts parts;
    parts.host = "untouched";
    for (const char* url : {"ftp://:secret@host/x", "http:///x", "http://", "", "gopher://host/x",
                            "http://host:70000/x", "ann:pw@:80/x"}) {
        EXPECT_EQ(SplitUrl(url, &parts), kTransferBadUrl) << url;
        EXPECT_EQ(parts.host, "untouched") << url;
    }
}

TEST(SplitUrlTest, FetchRefusesWhatItCannotSplitOrDoesNotSpeak) {
    ZephDataBufferMemoryDynamic buffer;
    ZephPatch::SilentReporter silent;
    const TransferContext context{{}, silent};
    EXPECT_EQ(FetchUrl("ftp://:pw@host/x", &buffer, false, context), kTransferBadUrl);
    EXPECT_EQ(FetchUrl("gopher://host:70/x", &buffer, false, context), kTransferBadScheme);
    uint64_t size = 7;
    EXPECT_EQ(GetUrlSize("file://host:1/etc/passwd", &size, context), kTransferBadScheme);
    EXPECT_EQ(size, 7u);
}

TEST(ConnectionUrlTest, NamesThePortAlways) {
    EXPECT_EQ(ConnectionUrl(Split("ftp://ann:pw@host/a/b.zip")), "ftp://host:21/a/b.zip");
    EXPECT_EQ(ConnectionUrl(Split("example.com")), "http://example.com:80/");
}

}  // namespace
}  // namespace ZephUtil

#include <gtest/gtest.h>

#include "platform/error.h"
#include "upload/RemoteAddress.h"
#include "upload/destination.h"

namespace {

struct AddressCase {
    const char* name;
    const char* field;
    const char* url;  // nullptr: the field is refused
    Transport transport = Transport::Ftp;
};

class FtpAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(FtpAddressTest, HostFieldGivesTheServersUrl) {
    const AddressCase& c = GetParam();
    if (c.url == nullptr) {
        EXPECT_THROW(parseRemoteAddress(QString::fromUtf8(c.field)), Error);
        return;
    }
    const RemoteAddress address = parseRemoteAddress(QString::fromUtf8(c.field));
    EXPECT_EQ(address.folderUrl(), QByteArray(c.url));
    EXPECT_EQ(address.transport, c.transport);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FtpAddressTest,
    testing::Values(
        AddressCase{"bare_name_uses_port_21", "ftp.example.org", "ftp://ftp.example.org:21/"},
        AddressCase{"name_and_port", "ftp.example.org:2121", "ftp://ftp.example.org:2121/"},
        AddressCase{"address_and_port", "127.0.0.1:40021", "ftp://127.0.0.1:40021/"},
        AddressCase{"bare_ipv6_address", "::1", "ftp://[::1]:21/"},
        AddressCase{"bracketed_ipv6_and_port", "[::1]:2121", "ftp://[::1]:2121/"},
        AddressCase{"international_name", "sáb.example", "ftp://xn--sb-mia.example:21/"},
        AddressCase{"ftp_scheme", "ftp://ftp.example.org", "ftp://ftp.example.org:21/"},
        AddressCase{"ftps_uses_port_21", "ftps://ftp.example.org", "ftp://ftp.example.org:21/",
                    Transport::Ftps},
        AddressCase{"ftps_and_port", "FTPS://127.0.0.1:990", "ftp://127.0.0.1:990/",
                    Transport::Ftps},
        AddressCase{"sftp_uses_port_22", "sftp://backup.example", "sftp://backup.example:22/~/",
                    Transport::Sftp},
        AddressCase{"sftp_ipv6_and_port", "sftp://[::1]:2222", "sftp://[::1]:2222/~/",
                    Transport::Sftp},
        AddressCase{"unknown_scheme", "http://host", nullptr},
        AddressCase{"scheme_without_host", "sftp://", nullptr}, AddressCase{"empty", "", nullptr},
        AddressCase{"colon_without_port", "host:", nullptr},
        AddressCase{"port_zero", "host:0", nullptr},
        AddressCase{"port_too_large", "host:65536", nullptr},
        AddressCase{"port_not_a_number", "host:ftp", nullptr},
        AddressCase{"port_with_sign", "host:+21", nullptr},
        AddressCase{"port_without_host", ":21", nullptr},
        AddressCase{"unclosed_bracket", "[::1", nullptr},
        AddressCase{"text_after_bracket", "[::1]x", nullptr},
        AddressCase{"blank_inside", "my host", nullptr},
        AddressCase{"empty_user", ":pw@host", nullptr},
        AddressCase{"folder", "host/pasta/sub", "ftp://host:21/pasta/sub/"},
        AddressCase{"folder_with_slash_at_the_end", "ftp://host/pasta/", "ftp://host:21/pasta/"},
        AddressCase{"folder_percent_encoded", "ftp://host/m%C3%A1quina%201",
                    "ftp://host:21/m%C3%A1quina%201/"},
        AddressCase{"sftp_folder_in_the_home", "sftp://host/pasta", "sftp://host:22/~/pasta/",
                    Transport::Sftp},
        AddressCase{"dav", "dav://nuvem.example/remote.php/dav",
                    "http://nuvem.example:80/remote.php/dav/", Transport::Dav},
        AddressCase{"davs_and_port", "davs://[::1]:8443/pasta", "https://[::1]:8443/pasta/",
                    Transport::Davs},
        AddressCase{"s3_bucket_is_not_in_the_folder_url", "s3://s3.example/balde/maquina",
                    "https://s3.example:443/", Transport::S3},
        AddressCase{"s3_over_http", "s3+http://127.0.0.1:9000/balde", "http://127.0.0.1:9000/",
                    Transport::S3Http},
        AddressCase{"smb_share_and_folder", "smb://nas/backups/pc1", "smb://nas:445/backups/pc1/",
                    Transport::Smb},
        AddressCase{"s3_without_bucket", "s3://s3.example", nullptr},
        AddressCase{"smb_without_share", "smb://nas/", nullptr},
        AddressCase{"folder_going_up", "ftp://host/pasta/../..", nullptr},
        AddressCase{"folder_going_up_encoded", "dav://host/%2E%2E", nullptr},
        AddressCase{"empty_folder_part", "ftp://host/a//b", nullptr},
        AddressCase{"encoded_slash_in_a_part", "ftp://host/a%2Fb", nullptr}),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

struct LoginCase {
    const char* name;
    const char* field;
    const char* url;
    const char* user;      // nullptr: none given
    const char* password;  // nullptr: none given
};

class FtpAddressLoginTest : public testing::TestWithParam<LoginCase> {};

TEST_P(FtpAddressLoginTest, LoginBeforeTheHostIsTakenPercentDecoded) {
    const LoginCase& c = GetParam();
    const RemoteAddress address = parseRemoteAddress(QString::fromUtf8(c.field));
    EXPECT_EQ(address.folderUrl(), QByteArray(c.url));
    EXPECT_EQ(address.user, c.user ? std::optional(QString::fromUtf8(c.user)) : std::nullopt);
    EXPECT_EQ(address.password,
              c.password ? std::optional(QString::fromUtf8(c.password)) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FtpAddressLoginTest,
    testing::Values(LoginCase{"none", "host:2121", "ftp://host:2121/", nullptr, nullptr},
                    LoginCase{"user_only", "someone@host", "ftp://host:21/", "someone", nullptr},
                    LoginCase{"user_and_password", "ftp://u:pw@host:2121", "ftp://host:2121/", "u",
                              "pw"},
                    LoginCase{"empty_password", "u:@host", "ftp://host:21/", "u", ""},
                    LoginCase{"percent_encoded", "sftp://us%40er:p%3Aw%20x@[::1]:22",
                              "sftp://[::1]:22/~/", "us@er", "p:w x"},
                    LoginCase{"at_and_colon_in_a_typed_password", "u:a:b@c@host", "ftp://host:21/",
                              "u", "a:b@c"}),
    [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

struct DisplayCase {
    const char* name;
    const char* field;
    const char* shown;
};

class HostForDisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(HostForDisplayTest, ShowsTheHostFieldWithoutItsPassword) {
    const DisplayCase& c = GetParam();
    EXPECT_EQ(hostForDisplay(QString::fromUtf8(c.field)), QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HostForDisplayTest,
    testing::Values(DisplayCase{"plain", "ftp.example.org:21", "ftp.example.org:21"},
                    DisplayCase{"ipv6", "[::1]:2121", "[::1]:2121"},
                    DisplayCase{"user_only", "ftps://u@host", "ftps://u@host"},
                    DisplayCase{"password", "u:secret@host:21", "u@host:21"},
                    DisplayCase{"password_in_url", "sftp://u:secret@[::1]:22", "sftp://u@[::1]:22"},
                    DisplayCase{"at_in_password", "u:se@cr:et@host", "u@host"},
                    DisplayCase{"scheme_like_password", "u:a://b@host", "u@host"},
                    DisplayCase{"invalid_field", "gopher://u:secret@", "gopher://u@"},
                    DisplayCase{"password_before_a_scheme", "u:secret@ftp://host", "u@ftp://host"}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

// Every refusal names the field without the password it holds.
TEST(FtpAddressErrorTest, RefusalsNeverQuoteThePassword) {
    for (const char* field : {"u:secret@host:0", "u:secret@host:x", "ftpx://u:secret@host",
                              "u:secret@[::1", "u:secret@my host", "ftp://:secret@host"}) {
        SCOPED_TRACE(field);
        try {
            parseRemoteAddress(QString::fromUtf8(field));
            ADD_FAILURE() << "accepted";
        } catch (const Error& refused) {
            EXPECT_FALSE(refused.message().contains("secret")) << refused.what();
        }
    }
}

struct ClearCase {
    const char* name;
    const char* field;
    bool inClear;
};

class CleartextTest : public testing::TestWithParam<ClearCase> {};

// Which hosts send the login readable on the way: what every face marks.
TEST_P(CleartextTest, TellsTheSchemesThatSendTheLoginReadable) {
    EXPECT_EQ(sendsCredentialsInClear(QString::fromUtf8(GetParam().field)), GetParam().inClear);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, CleartextTest,
    testing::Values(ClearCase{"bare_name", "ftp.exemplo.com.br/backup", true},
                    ClearCase{"ftp", "ftp://u:p@ftp.exemplo.com.br", true},
                    ClearCase{"ftp_upper_case", "FTP://ftp.exemplo.com.br", true},
                    ClearCase{"dav", "dav://servidor/backup", true},
                    ClearCase{"s3_over_http", "s3+http://127.0.0.1:9000/balde", true},
                    ClearCase{"ftps", "ftps://ftp.exemplo.com.br", false},
                    ClearCase{"sftp", "sftp://servidor/backup", false},
                    ClearCase{"davs", "davs://nuvem.exemplo.com.br/dav", false},
                    ClearCase{"s3", "s3://s3.us-east-1.amazonaws.com/balde", false},
                    ClearCase{"smb_asks_for_encryption", "smb://servidor/share", false},
                    ClearCase{"empty", "", false},
                    ClearCase{"unknown_scheme", "gopher://servidor", false}),
    [](const testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

}  // namespace

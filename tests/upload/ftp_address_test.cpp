#include <gtest/gtest.h>

#include "platform/error.h"
#include "upload/FtpAddress.h"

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
        EXPECT_THROW(parseFtpAddress(QString::fromUtf8(c.field)), Error);
        return;
    }
    const FtpAddress address = parseFtpAddress(QString::fromUtf8(c.field));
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
        AddressCase{"user_part", "someone@host", nullptr},
        AddressCase{"path_part", "host/folder", nullptr}),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

}  // namespace

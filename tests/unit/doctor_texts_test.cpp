// What the doctor reads out of texts, what it takes out of them, and what it makes of them.

#include <array>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doctor/access_point_key.hpp"
#include "doctor/arguments.hpp"
#include "doctor/hostapd_template.hpp"
#include "doctor/iw_text.hpp"
#include "doctor/qr_code.hpp"
#include "doctor/redact.hpp"
#include "doctor/report.hpp"
#include "doctor/show.hpp"
#include "doctor/text_lines.hpp"
#include "support/healthy_device.hpp"

namespace {

using namespace doctor;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_support::HealthyDevice;

TEST(DoctorVersion, IsTheFirstNumberWithADot)
{
    EXPECT_EQ(version_in("systemd 252 (252.38-1~deb12u1)"), "252.38");
    EXPECT_EQ(version_in("ip utility, iproute2-6.1.0, libbpf 1.1.0"), "6.1.0");
    EXPECT_EQ(version_in("hostapd v2.10\nUser space daemon"), "2.10");
    EXPECT_EQ(version_in("version 7."), "7");
    EXPECT_EQ(version_in("no 12 dots"), "");
    EXPECT_EQ(version_in(""), "");
}

TEST(DoctorIwText, CountsTheChannelsOnWhichAnAccessPointMayBe)
{
    const auto radios = radios_in("Wiphy phy3\n"
                                  "\tSupported interface modes:\n\t\t * IBSS\n\t\t * AP/VLAN\n"
                                  "\tsoftware interface modes (can always be added):\n\t\t * AP\n"
                                  "Wiphy phy4\n"
                                  "\tSupported interface modes:\n\t\t * managed\n\t\t * AP\n"
                                  "\tBand 1:\n\t\tFrequencies:\n"
                                  "\t\t\t* 2412.0 MHz [1] (20.0 dBm)\n"
                                  "\t\t\t* 2467 MHz [12] (20.0 dBm) (no IR)\n"
                                  "\t\t\t* 2472 MHz [13] (passive scanning)\n"
                                  "\t\t\t* 2484 MHz [14] (disabled)\n"
                                  "\tBand 2:\n\t\tFrequencies:\n"
                                  "\t\t\t* 5180 MHz [36] (23.0 dBm)\n\t\t\t* 5200 MHz [40] (23.0 dBm)\n"
                                  "\t\t\t* 5260 MHz [52] (20.0 dBm) (radar detection)\n"
                                  "\t\t\t* 5955 MHz [1] (20.0 dBm)\n"
                                  "\tSupported commands:\n\t\t * new_interface\n");
    ASSERT_EQ(radios.size(), 2U);
    EXPECT_EQ(radios[0].name, "phy3");
    EXPECT_FALSE(radios[0].accessPoint);
    EXPECT_EQ(radios[1].name, "phy4");
    EXPECT_TRUE(radios[1].accessPoint);
    EXPECT_EQ(radios[1].usableLow, 1);
    EXPECT_EQ(radios[1].usableHigh, 2);
}

TEST(DoctorIwText, IsContentWithAnything)
{
    EXPECT_TRUE(radios_in("").empty());
    EXPECT_TRUE(radios_in("\t\t* 2412 MHz [1]\n").empty());
    EXPECT_EQ(radios_in("Wiphy \n* \n* x MHz [").size(), 1U);
    EXPECT_EQ(iw_value("type\ntypes x\n\ttype  AP \n", "type"), "AP");
    EXPECT_EQ(iw_value("", "type"), "");
    EXPECT_EQ(regulatory_country("global\ncountry DE: DFS-ETSI\n\nphy#0\ncountry US: DFS-FCC\n"), "DE");
    EXPECT_EQ(regulatory_country("country"), "");
    EXPECT_THAT(wireless_interfaces("phy#0\n\tInterface wlan0\n\t\ttype AP\n\tInterface \x1b[2J\n"),
                ElementsAre("wlan0", "\x1b[2J"));
}

TEST(DoctorTemplate, ReadsAndCompletesAsTheDaemonDoes)
{
    HostapdTemplate read("#x=1\n\nb=2\nword\na=1=2\nb=3\n c=4\nd =5\n=6\ne=7\r\n");
    ASSERT_EQ(read.flaws().size(), 6U);
    EXPECT_EQ(read.flaws()[0].line, 4U);
    EXPECT_EQ(read.flaws()[1].text, "sets b again: line 3 does not count");
    EXPECT_FALSE(read.flaws()[1].fatal);
    EXPECT_EQ(read.flaws()[5].line, 10U);
    EXPECT_TRUE(read.flaws()[5].fatal);
    read.put("a", "one\nssid=two");
    EXPECT_EQ(read.completed(), "=6\n c=4\na=one\nb=3\nd =5\ne=7\r\nword=word\n");
    EXPECT_EQ(read.key_at(3), "a");
    EXPECT_EQ(read.key_at(7), "word");
    EXPECT_EQ(read.key_at(0), "");
    EXPECT_EQ(read.key_at(8), "");
    EXPECT_EQ(read.entries().at("word").line, 4U);
}

/** A line with a secret, however it is laid out: "S3cret" must not remain. */
class DoctorRedacts : public testing::TestWithParam<const char*>
{
};

TEST_P(DoctorRedacts, ThisLayout)
{
    const std::string line = GetParam();
    EXPECT_THAT(redacted(line + "\nssid=kept\n"),
                testing::AllOf(Not(HasSubstr("S3cret")), HasSubstr("ssid=kept\n")));
    EXPECT_THAT(redacted("ssid=kept\n" + line),
                testing::AllOf(Not(HasSubstr("S3cret")), HasSubstr("ssid=kept\n")));
}

INSTANTIATE_TEST_SUITE_P(
    Hostapd, DoctorRedacts,
    testing::Values("wpa_passphrase=S3cretS3cret", "wpa_psk=S3cret0123", "sae_password=S3cret|mac=ff:ff|id=x",
                    "auth_server_shared_secret=S3cret", "acct_server_shared_secret=S3cret",
                    "wep_key0=\"S3cret\"", "wep_key3=S3cret", "ap_pin=S3cret", "private_key_passwd=S3cret",
                    "r0kh=02:01:02:03:04:05 r0kh-1.example.com S3cret", "r1kh=02:01 02:11 S3cret",
                    "radius_das_client=192.168.1.123 S3cret", "pac_opaque_encr_key=S3cret",
                    "multi_ap_backhaul_wpa_passphrase=S3cret", "multi_ap_backhaul_wpa_psk=S3cret",
                    "dpp_netaccesskey=S3cret", "dpp_csign=S3cret", "dpp_connector=S3cret",
                    "wps_nfc_dev_pw=S3cret", "eap_sim_db=unix:/tmp/x password=S3cret"));

INSTANTIATE_TEST_SUITE_P(Supplicant, DoctorRedacts,
                         testing::Values("network={\n\tpsk=\"S3cret S3cret\"\n}",
                                         "network={\n\t#psk=\"S3cretS3cret\"\n\tpsk=0S3cret\n}",
                                         "network={ ssid=\"x\" psk=\"S3cret\" }", "  psk = \"S3cret\"",
                                         "\tpsk\t=\t\"S3cret", "PSK=\"S3cret\"",
                                         "cred={\n\tpassword=\"S3cret\"\n\tmilenage=\"S3cret\"\n}",
                                         "password=hash:S3cret", "password=P\"S3cret\"", "pin=\"S3cret\"",
                                         "private_key_passwd=\"S3cret\"", "private_key2_passwd=\"S3cret\"",
                                         "sae_password=\"S3cret\"", "wep_key0=S3cret", "mka_cak=S3cret",
                                         "mka_ckn=S3cret", "pac_key=S3cret", "\xef\xbb\xbfpsk=\"S3cret\"",
                                         "ext_password_backend=test:psk1=S3cret|id=S3cret",
                                         "blob-base64-key={\nS3cret\nS3cret\n}",
                                         "-----BEGIN PRIVATE KEY-----\nS3cret\n-----END PRIVATE KEY-----",
                                         "wpa_passphrase S3cret", "S3cretAlone", "psk=\"a\"b\"S3cret\"\r"));

INSTANTIATE_TEST_SUITE_P(Log, DoctorRedacts,
                         testing::Values("Nov 22 vantora-network[1]: wpa_passphrase:S3cret",
                                         "[WPA] Add network 'x', passphrase 'S3cret'",
                                         "[WPA] Add network 'x', passphrase  \"S3cret\"",
                                         "Passphrase: S3cret", "\"psk\":\"S3cret\""));

TEST(DoctorRedact, LeavesWhatIsNoSecret)
{
    const std::string harmless =
        "# The template\n\ninterface=wlan0\nwpa_key_mgmt=WPA-PSK WPA-PSK-SHA256\nkey_mgmt=NONE\n"
        "wpa_psk_file=/run/x.psk\nwpa_group_rekey=600\nssid=a=b\nnetwork={\n}\n";
    EXPECT_EQ(redacted(harmless), harmless);
    EXPECT_EQ(redacted("wpa=2\nwpa_passphrase=x y\n"), "wpa=2\nwpa_passphrase=***\n");
    EXPECT_EQ(redacted(" #psk=\"x\"\n"), " #psk=***\n");
    EXPECT_EQ(redacted_output("wlan0: up\nno key here\n"), "wlan0: up\nno key here\n");
    EXPECT_EQ(redacted(""), "");
}

TEST(DoctorSecrets, AreFoundWhereTheyStandWithoutTheirNames)
{
    Secrets secrets =
        Secrets::of_configuration("wpa_passphrase=long enough\n\tpsk=\"in quotes\"\nsae_password=part|id=7\n"
                                  "pin=123\nwpa_psk_file=/run/x.psk\n");
    secrets.add("long enough indeed");
    EXPECT_EQ(secrets.removed_from("long enough indeed, long enough; in quotes part pin 123 /run/x.psk"),
              "***, ***; *** *** pin 123 /run/x.psk");
    EXPECT_TRUE(Secrets().empty());
    EXPECT_EQ(Secrets().removed_from("all of it"), "all of it");
}

TEST(DoctorReport, HoldsEverythingButSecrets)
{
    HealthyDevice device;
    device.root.write("var/lib/vantora-device/passphrase", "made-on-the-device\n");
    device.root.write("run/hostapd.conf", "ssid=Korrin\nwpa_passphrase=korrin-secret\n");
    device.root.write("etc/wpa_supplicant/other.conf",
                      "network={\n\tssid=\"home\"\n\tpsk=\"home-secret\"\n}\n");
    device.commands.installed.insert({"journalctl", "ip"});
    device.commands.says("ip address",
                         "who prints made-on-the-device and korrin-secret and home-secret\n\x1b[2J\n");
    const std::string text = report_text(device.view(), device.findings(), "today");
    for (const char* const secret : {"made-on-the-device", "korrin-secret", "home-secret"}) {
        EXPECT_THAT(text, Not(HasSubstr(secret)));
    }
    EXPECT_THAT(text, HasSubstr("who prints *** and *** and ***\n\\x1b[2J\n"));
    EXPECT_THAT(
        text,
        HasSubstr("===== /etc/wpa_supplicant/other.conf =====\nnetwork={\n\tssid=\"home\"\n\tpsk=***\n}\n"));
    EXPECT_THAT(text, HasSubstr("===== /etc/dhcpcd.conf =====\n(No such file or directory)\n"));
    EXPECT_THAT(text, HasSubstr("===== $ journalctl --no-pager -b -p warning"));
    EXPECT_THAT(text, HasSubstr("ctrl_interface=/var/run/hostapd\n"));
}

TEST(DoctorReport, IsWrittenOverNothing)
{
    const testing_support::TempFolder folder;
    EXPECT_EQ(write_report(folder.file("new"), "text"), 0);
    EXPECT_EQ(folder.read("new"), "text");
    struct stat status = {};
    ::stat(folder.file("new").c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777U, 0600U);
    EXPECT_EQ(write_report(folder.file("new"), "other"), EEXIST);
    EXPECT_EQ(folder.read("new"), "text");
    EXPECT_EQ(write_report(folder.file("no/folder"), "text"), ENOENT);
}

TEST(DoctorKey, IsTheTemplatesOwnOrTheOneMadeOnTheDevice)
{
    HealthyDevice device;
    EXPECT_EQ(find_key(device.view()).passphrase, "korrin-secret");
    EXPECT_EQ(find_key(device.view()).ssid, "Korrin One");

    device.root.write("etc/hostapd.conf", "wpa_psk_file=/run/x\nignore_broadcast_ssid=1\n");
    EXPECT_EQ(find_key(device.view()).failure,
              "/var/lib/vantora-device/passphrase: No such file or directory");
    device.root.write("var/lib/vantora-device/passphrase", "\n");
    EXPECT_EQ(find_key(device.view()).failure, "/var/lib/vantora-device/passphrase is empty");
    device.root.write("var/lib/vantora-device/passphrase", "abcde-fghjk-mnpqr\n");
    device.root.write("run/hostapd.conf", "ssid=On The Air\n");
    const AccessPointKey key = find_key(device.view());
    EXPECT_EQ(key.failure, "");
    EXPECT_EQ(key.passphrase, "abcde-fghjk-mnpqr");
    EXPECT_EQ(key.ssid, "On The Air");
    EXPECT_TRUE(key.hidden);

    device.remove("run/hostapd.conf");
    device.user.failure = "gone";
    EXPECT_THAT(find_key(device.view()).failure, HasSubstr("start the daemon first"));
}

TEST(DoctorKey, IsEscapedInTheCode)
{
    EXPECT_EQ(wifi_code_text({"Korrin One", "abcde-fghjk", false, ""}),
              "WIFI:T:WPA;S:Korrin One;P:abcde-fghjk;;");
    EXPECT_EQ(wifi_code_text({R"(a\b;c,d:e"f)", R"(";:\,)", true, ""}),
              R"(WIFI:T:WPA;S:a\\b\;c\,d\:e\"f;P:\"\;\:\\\,;H:true;;)");
}

TEST(DoctorKey, IsDrawnAsASquareWithABrightEdge)
{
    const auto letters = lines_of(drawn_code("WIFI:T:WPA;S:a;P:b;;", client::Terminal(false, false)));
    ASSERT_FALSE(letters.empty());
    for (const std::string& line : letters) {
        EXPECT_EQ(line.size(), 2 * letters.size());
        EXPECT_TRUE(line.starts_with("########") && line.ends_with("########"));
    }
    EXPECT_EQ(letters[3], std::string(2 * letters.size(), '#'));
    EXPECT_EQ(letters[4].substr(8, 14), std::string(14, ' '));
    const auto blocks = lines_of(drawn_code("WIFI:T:WPA;S:a;P:b;;", client::Terminal(false, true)));
    EXPECT_EQ(blocks.size(), (letters.size() + 1) / 2);
    const auto coloured = lines_of(drawn_code("WIFI:T:WPA;S:a;P:b;;", client::Terminal(true, true)));
    ASSERT_EQ(coloured.size(), blocks.size());
    for (std::size_t row = 0; row < blocks.size(); ++row) {
        EXPECT_EQ(coloured[row], "\033[97;40m" + blocks[row] + "\033[0m");
    }
    EXPECT_EQ(drawn_code(std::string(5000, 'x'), client::Terminal(false, true)), "");
}

TEST(DoctorShows, EachMarkInItsColours)
{
    Findings findings;
    findings.good("a.b", "x");
    findings.note("a.b", "x", "");
    findings.unseen("a.b", "x", "");
    findings.warning("a.b", "x", "", "");
    findings.bad("a.b", "x", "", "");
    const auto lines = lines_of(shown_to_people({}, findings, client::Terminal(true, true)));
    ASSERT_EQ(lines.size(), 7U);
    EXPECT_EQ(lines[0], "\033[1ma\033[0m");
    EXPECT_EQ(lines[1], "  \033[32mok   \033[0mx");
    EXPECT_EQ(lines[2], "  \033[2mnote \033[0mx");
    EXPECT_EQ(lines[3], "  \033[2m?    \033[0mx");
    EXPECT_EQ(lines[4], "  \033[1mwarn \033[0mx");
    EXPECT_EQ(lines[5], "  \033[31mBAD  \033[0mx");
}

TEST(DoctorShows, EachEndOfTheSum)
{
    const auto sum = [](auto... found) {
        Findings findings;
        (found(findings), ...);
        const auto lines = lines_of(shown_to_people({}, findings, client::Terminal(false, false)));
        return lines.empty() ? std::string() : lines.back();
    };
    const auto good = [](Findings& findings) { findings.good("a.b", "x"); };
    const auto odd = [](Findings& findings) { findings.warning("a.b", "x", "y", "z"); };
    const auto broken = [](Findings& findings) { findings.bad("a.b", "x", "y", "z"); };
    const auto unseen = [](Findings& findings) { findings.unseen("a.b", "x", "y"); };
    EXPECT_EQ(sum(good), "1 thing is as it must be, 0 warnings, 0 bad: the device works.");
    EXPECT_EQ(sum(good, good), "2 things are as they must be, 0 warnings, 0 bad: the device works.");
    EXPECT_EQ(sum(good, odd), "1 thing is as it must be, 1 warning, 0 bad: it works, with warnings.");
    EXPECT_EQ(sum(good, odd, odd), "1 thing is as it must be, 2 warnings, 0 bad: it works, with warnings.");
    EXPECT_EQ(sum(good, unseen),
              "1 thing is as it must be, 0 warnings, 0 bad, 1 not looked at: nothing wrong is seen.");
    EXPECT_EQ(sum(good, odd, broken), "1 thing is as it must be, 1 warning, 1 bad: it does not work.");
}

TEST(DoctorShows, EscapedTextsMarksAndASum)
{
    Findings findings;
    findings.good("radio.a", "fine\x1b[2J\n");
    findings.unseen("radio.b", "who knows", "sudo");
    EXPECT_EQ(findings.exit_status(), 1);
    EXPECT_EQ(shown_to_people({}, findings, client::Terminal(false, false)),
              "radio\n  ok   fine\\x1b[2J\\n\n  ?    who knows\n       mend  sudo\n"
              "1 thing is as it must be, 0 warnings, 0 bad, 1 not looked at: nothing wrong is seen.\n");
    findings.warning("units.c", "odd", "because", "do", {RemedyKind::StartUnit, "x"});
    findings.bad("units.d", "broken", "so", "that");
    findings.note("units.e", "so it is", "hint");
    EXPECT_EQ(
        shown_to_people({{true, "started x"}, {false, "no"}}, findings, client::Terminal(false, false)),
        "mended: started x\nnot mended: no\nradio\n  ok   fine\\x1b[2J\\n\n  ?    who knows\n       mend  sudo\n"
        "units\n  warn odd\n       why   because\n       mend  do\n  BAD  broken\n       why   so\n       mend  that\n"
        "  note so it is\n       why   hint\n"
        "1 thing is as it must be, 1 warning, 1 bad, 1 not looked at: it does not work.\n");
    const auto object = nlohmann::json::parse(shown_to_programs({{true, "started x"}}, findings));
    EXPECT_EQ(object["status"], 2);
    EXPECT_EQ(object["mended"][0]["text"], "started x");
    EXPECT_EQ(object["findings"][0]["text"], "fine\x1b[2J\n");
    EXPECT_EQ(object["findings"][2]["level"], "warning");
    EXPECT_EQ(object["findings"][2]["fixable"], true);
    EXPECT_EQ(object["findings"][3]["fixable"], false);
    EXPECT_EQ(object["findings"][3]["check"], "units.d");
}

std::variant<Arguments, EarlyEnd> parsed(std::vector<const char*> words)
{
    words.insert(words.begin(), "vantora-doctor");
    return parse_arguments(static_cast<int>(words.size()), words.data());
}

TEST(DoctorArguments, AreReadOrRefused)
{
    const auto all = std::get<Arguments>(parsed({"--json", "--fix", "--report", "x"}));
    EXPECT_TRUE(all.json && all.fix);
    EXPECT_EQ(all.report, "x");
    EXPECT_EQ(all.task, Task::Look);
    EXPECT_EQ(std::get<Arguments>(parsed({"key"})).task, Task::ShowKey);
    EXPECT_EQ(std::get<EarlyEnd>(parsed({"--help"})).status, 0);
    EXPECT_THAT(std::get<EarlyEnd>(parsed({"--version"})).text, testing::StartsWith("vantora-doctor "));
    const std::vector<std::vector<const char*>> wrong = {
        {"--x"}, {"x"}, {"--report"}, {"--report", ""}, {"--fix", "key"}, {"key", "--json"}};
    for (const auto& words : wrong) {
        const auto end = parsed(words);
        ASSERT_TRUE(std::holds_alternative<EarlyEnd>(end)) << words.front();
        EXPECT_EQ(std::get<EarlyEnd>(end).status, kUsage) << words.front();
    }
}

} // namespace

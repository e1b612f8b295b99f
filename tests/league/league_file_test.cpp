// The league file's envelope byte for byte, the addresses and names it travels under.
#include "host/league/league_file.h"

#include <gtest/gtest.h>

#include "host/league/league_address.h"
#include "host/league/league_mail.h"

namespace bv::host::league {
namespace {

// One sealed file is checked byte for byte and opened once, then damaged copies of it are each
// refused with their own message. The second key pair exists only to sign a file with the wrong
// key.
TEST(LeagueFile, HeaderBytesSignatureAndEveryRefusalOfTheEnvelope) {
  PublicKey pub{}, other_pub{};
  SecretKey secret{}, other{};
  make_key_pair(pub, secret);
  make_key_pair(other_pub, other);
  LeagueFile f{Kind::BoardStandings, {2, 5020, 17}, 0x0102, 7, "Rally Cup", "body"};
  const std::string bytes = seal(f, secret);
  ASSERT_EQ(bytes.size(), kHeaderBytes + 4 + kSignatureBytes);
  // Numbers are stored low byte first: 5020 is 0x139c, so 9c 13, and day 0x0102 is 02 01 00 00.
  // The name is padded with blanks to 32 bytes, which puts the body length at offset 52. The
  // explicit size is needed because the literal holds zero bytes.
  const std::string header(
      "BVLF\x01\x02\x02\x00\x9c\x13\x11\x00\x02\x01\x00\x00\x07\x00\x00\x00"
      "Rally Cup                       \x04\x00\x00\x00",
      kHeaderBytes);
  EXPECT_EQ(bytes.substr(0, kHeaderBytes), header);
  EXPECT_EQ(bytes.substr(kHeaderBytes, 4), "body");

  // The one known sender; for any other address the empty result becomes the "unknown sender"
  // refusal.
  auto key_of = [&](const Address& a) -> std::optional<PublicKey> {
    if (a == Address{2, 5020, 17}) return pub;
    return std::nullopt;
  };
  const Opened good = open_file(bytes, key_of, "Rally Cup");
  ASSERT_TRUE(good.file) << good.refusal;
  EXPECT_EQ(good.file->day, 0x0102u);
  EXPECT_EQ(good.file->sequence, 7u);
  EXPECT_EQ(good.file->body, "body");

  std::string longer = bytes;
  longer[52] = 5;  // a length that is not the file's
  std::string version = bytes;
  // Changed after signing, yet the refusal expected is the version and not the signature, so the
  // version has to be looked at first.
  version[4] = 2;
  LeagueFile stranger = f;
  stranger.sender = {2, 5020, 18};
  const struct {
    std::string bytes;
    const char* league;
    const char* refusal;
  } refused[] = {
      {bytes.substr(0, 100), "Rally Cup", "truncated"},
      {longer, "Rally Cup", "truncated"},
      {std::string(kMaxFileBytes + 1, 'B'), "Rally Cup", "oversized"},
      {"XVLF" + bytes.substr(4), "Rally Cup", "not a league file"},
      {version, "Rally Cup", "format version 2"},
      {seal(stranger, secret), "Rally Cup", "unknown sender 2:5020/18"},
      {seal(f, other), "Rally Cup", "bad signature from 2:5020/17"},
      {bytes, "Other Cup", "another league"},
  };
  // The refusal text is compared whole, so a file turned away for the wrong reason fails too.
  for (const auto& r : refused) {
    const Opened o = open_file(r.bytes, key_of, r.league);
    EXPECT_FALSE(o.file) << r.refusal;
    EXPECT_EQ(o.refusal, r.refusal);
  }
}

TEST(LeagueFile, AddressesAndTheNamesFilesTravelUnder) {
  EXPECT_EQ(parse_address("2:5020/17"), (Address{2, 5020, 17}));
  // Zone 0, points, domains, blanks, missing parts and numbers above 65535 are all refused.
  for (const char* bad : {"", "2:5020", "5020/17", "0:1/1", "2:5020/17.1", "2:5020/17@fido",
                          "2:65536/1", " 2:1/1", "2:/1", "a:1/1"})
    EXPECT_FALSE(parse_address(bad)) << bad;
  // Net and node as four hex digits each, without the zone: 5020 is 139c and 17 is 0011.
  EXPECT_EQ((Address{1, 2, 3}).outbound_stem(), "00020003");
  EXPECT_EQ((Address{2, 5020, 17}).outbound_stem(), "139c0011");

  LeagueFile day{Kind::MarketDay, {1, 1, 1}, 0x45, 0, "L", ""};
  LeagueFile standings{Kind::BoardStandings, {1, 1, 0x1A}, 0x45, 3, "L", ""};
  // A market day's name starts with the day, 0x45, while standings start with the sequence, 3,
  // followed by the node, 1A.
  EXPECT_EQ(travel_name(day), "00450001.BVD");
  EXPECT_EQ(travel_name(standings), "0003001A.BVS");
  const struct {
    const char* name;
    NameKind kind;
  } names[] = {{"00450001.BVD", NameKind::League},     {"0003001a.bvs", NameKind::League},
               {"00450001.BVL.1", NameKind::League},   {"..\\00450001.BVD", NameKind::WithPath},
               {"C:00450001.BVD", NameKind::WithPath}, {"league.BVD", NameKind::WithPath},
               {"0000abcd.pkt", NameKind::Other},      {"00450001.BVD.tmp", NameKind::Other}};
  // Letter case and a trailing ".1" do not matter, but a stem such as "league" counts as WithPath
  // even without a separator.
  for (const auto& n : names) EXPECT_EQ(name_kind(n.name), n.kind) << n.name;

  // A destination in this board's zone is sent to through the outbound itself, one in
  // another zone through the folder beside it named after that zone in hex.
  Config c;
  // Only the zone decides the folder, and the trailing slash of the outbound is dropped before a
  // suffix such as .12c (300) is added.
  c.self = {2, 5020, 17};
  c.outbound = "/ftn/out/";
  EXPECT_EQ(zone_outbound(c, {2, 1, 1}), "/ftn/out");
  EXPECT_EQ(zone_outbound(c, {1, 1, 1}), "/ftn/out.001");
  EXPECT_EQ(zone_outbound(c, {300, 1, 1}), "/ftn/out.12c");
}

}  // namespace
}  // namespace bv::host::league

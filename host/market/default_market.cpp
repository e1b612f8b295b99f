#include "host/market/default_market.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/market_builder.h"
#include "host/board/settings.h"
#include "platform/files.h"

namespace bv::host {

namespace {

struct Listing {
  const char* ticker;
  const char* name;
  float price;
  float volatility;  // daily standard deviation of the history's random walk
};

// Prices in whole eighths, as the exchange quotes them.
constexpr Listing kListings[] = {
    {"AMR", "Amber Rail Lines", 34.25f, 0.015f},
    {"BKB", "Brookfield Bakeries", 18.5f, 0.010f},
    {"CDW", "Cedarworks Timber", 22.875f, 0.018f},
    {"DLT", "Delta Telephone", 61.0f, 0.008f},
    {"EGL", "Eagle Aircraft", 47.625f, 0.020f},
    {"FRM", "Farmstead Foods", 29.125f, 0.009f},
    {"GLD", "Goldvein Mining", 12.375f, 0.030f},
    {"HRB", "Harbor Shipping", 15.75f, 0.017f},
    {"IRN", "Ironside Steel", 26.5f, 0.019f},
    {"JNP", "Juniper Pharmaceuticals", 73.25f, 0.022f},
    {"KEY", "Keystone Insurance", 41.0f, 0.011f},
    {"LEP", "Lantern Electric Power", 23.625f, 0.007f},
    {"MRC", "Mercury Motors", 38.875f, 0.016f},
    {"NOV", "Nova Microsystems", 88.5f, 0.028f},
    {"OAK", "Oakridge Paper", 19.25f, 0.012f},
    {"PRL", "Pearl Cosmetics", 31.375f, 0.013f},
    {"QNT", "Quantum Software", 54.125f, 0.026f},
    {"RDG", "Ridgeline Oil", 44.75f, 0.021f},
    {"SLV", "Silverline Airways", 9.875f, 0.025f},
    {"TWR", "Tower Savings Bank", 27.0f, 0.010f},
};

float to_eighths(float v) {
  return std::max(0.125f, std::round(v * 8.0f) / 8.0f);
}

// Sixty days of history ending at today's price: a random walk run backwards from
// it, the same for every new market so boards start alike.
data::IssuePlan make_issue(const Listing& l, unsigned seed) {
  data::IssuePlan plan;
  plan.ticker = l.ticker;
  plan.name = l.name;
  plan.price = l.price;
  plan.bias = 0;
  std::mt19937 engine(seed);
  std::normal_distribution<float> step(0.0f, l.volatility);
  float p = l.price;
  for (std::size_t i = data::kHistorySlots; i-- > 0;) {
    plan.history[i] = to_eighths(p);
    p = p / (1.0f + step(engine));
  }
  plan.history[data::kHistorySlots - 1] = l.price;
  plan.high = plan.low = plan.history[0];
  for (float h : plan.history) {
    plan.high = std::max(plan.high, h);
    plan.low = std::min(plan.low, h);
  }
  return plan;
}

const char* const kTitlePlain[] = {
    "",
    "            ===================================================",
    "                    B R I M V A L E     R A L L Y",
    "            ===================================================",
    "",
    "                 The Brimvale Stock Exchange is open.",
    "",
    "       Trade shares and options with $10,000 of play money, buy on",
    "       margin, sell short, and see who earns the best annualised",
    "       rate of return on the board.",
    "",
};

std::string title_ansi() {
  const std::string e = "\x1b[";
  std::string t;
  t += e + "0;40m\n";
  t += "            " + e + "1;33m" + std::string(51, '\xCD') + "\n";
  t += "                    " + e + "1;37mB R I M V A L E     " + e + "1;32mR A L L Y\n";
  t += "            " + e + "1;33m" + std::string(51, '\xCD') + "\n";
  t += "\n";
  t += "                 " + e + "1;36mThe Brimvale Stock Exchange is open.\n";
  t += "\n";
  t += "       " + e + "0;37mTrade shares and options with " + e + "1;32m$10,000" + e +
       "0;37m of play money, buy on\n";
  t += "       margin, sell short, and see who earns the best annualised\n";
  t += "       rate of return on the board." + e + "0m\n";
  t += "\n";
  return t;
}

// Flushes a directory the market has just been moved into. It is in place by now, so
// a directory that cannot be flushed fails nothing: its entries are as safe as its
// file system keeps them.
void flush_entries(platform::FileSystem& files) {
  try {
    files.sync_directory();
  } catch (const platform::FileError&) {
  }
}

// A folder the new market is built in, removed with what it holds unless kept. Built
// for a folder that is there already, it takes that folder's group and mode, so the
// files made in it get the access the market folder asks for (platform/folder_access.h)
// and keep it when they are moved into place.
class Aside {
 public:
  explicit Aside(std::string pattern, const std::string& for_folder = "")
      : path_(std::move(pattern)) {
    if (::mkdtemp(path_.data()) == nullptr) {
      const int err = errno;
      path_.clear();
      throw std::runtime_error(std::string("cannot make a folder to build it in: ") +
                               std::strerror(err));
    }
    struct stat like {};
    if (!for_folder.empty() && ::stat(for_folder.c_str(), &like) == 0) {
      // A group the user is no member of, or a mode he may not set, leaves the
      // folder private: the market is built as before.
      (void)::chown(path_.c_str(), static_cast<uid_t>(-1), like.st_gid);
      (void)::chmod(path_.c_str(), like.st_mode & 07777);
    }
    files_ = platform::make_directory_files(path_);
  }
  ~Aside() {
    if (path_.empty()) return;
    try {
      for (const std::string& name : files_->list()) files_->remove(name);
    } catch (const platform::FileError&) {
    }
    ::rmdir(path_.c_str());
  }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  const std::string& path() const { return path_; }
  platform::FileSystem& files() { return *files_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
  std::unique_ptr<platform::FileSystem> files_;
};

// Every file of a new market, in files. The settings file only when asked for. Each
// is written and flushed, so that a full disk shows here and not after the market is
// in place.
void build_market(platform::FileSystem& files, int two_digit_year, bool settings, float first_day) {
  data::MarketPlan plan;
  plan.base_year = two_digit_year;
  plan.last_update = first_day;
  plan.hist_index = static_cast<int>(data::kHistorySlots);
  plan.syslog = true;
  unsigned seed = 1;
  for (const auto& l : kListings) plan.issues.push_back(make_issue(l, seed++));
  data::create_market(files, plan);

  Settings defaults;
  if (settings) files.write_file(kSettingsFileName, default_settings_text());
  std::string plain;
  for (const char* line : kTitlePlain) plain += std::string(line) + "\n";
  files.write_file(defaults.title_file, plain);
  files.write_file(defaults.title_file + "G", title_ansi());
  files.sync_directory();
}

std::runtime_error not_created(const std::string& dir, const std::exception& e) {
  return std::runtime_error("no market was created in " + dir + ": " + e.what());
}

}  // namespace

bool market_exists(const std::string& dir) {
  return platform::find_case_insensitive(dir, "BVSTOCKS.dat").has_value();
}

void init_market(const std::string& dir, int two_digit_year, bool force, float first_day) {
  if (market_exists(dir) && !force)
    throw std::runtime_error("a market already exists in " + dir +
                             " (use --force to replace it with a new one)");
  try {
    Aside aside(dir + "/BVNEW-XXXXXX", dir);
    auto target = platform::make_directory_files(dir);
    build_market(aside.files(), two_digit_year, force || !target->exists(kSettingsFileName),
                 first_day);
    // Into place file by file, under the names the directory already uses; the issue
    // file last, since it is what makes a market.
    std::vector<std::string> names = aside.files().list();
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return n != data::kStockFile; });
    for (const std::string& name : names) {
      const std::string from = aside.path() + "/" + name;
      const std::string to = target->resolve(name);
      if (::rename(from.c_str(), to.c_str()) != 0)
        throw std::runtime_error("cannot move " + name + " into place: " + std::strerror(errno));
    }
    flush_entries(*target);
  } catch (const std::exception& e) {
    throw not_created(dir, e);
  }
}

void init_market_folder(const std::string& dir, int two_digit_year, float first_day) {
  std::string base = dir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  try {
    Aside aside(base + ".new-XXXXXX");
    build_market(aside.files(), two_digit_year, true, first_day);
    if (::rename(aside.path().c_str(), base.c_str()) != 0)
      throw std::runtime_error("cannot move it into place: " + std::string(std::strerror(errno)));
    aside.keep();
    const std::size_t slash = base.rfind('/');
    const std::string parent =
        slash == std::string::npos ? "." : base.substr(0, slash + (slash == 0));
    flush_entries(*platform::make_directory_files(parent));
  } catch (const std::exception& e) {
    throw not_created(dir, e);
  }
}

}  // namespace bv::host

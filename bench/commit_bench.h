// Durable commits and many nodes: what a trade costs on the disk, beside the same
// update made by SQLite in the same directory, and many doors trading at once.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bv::bench {

// Medians of the commit measurements, by name, filled in as they run.
struct CommitFigures {
  std::map<std::string, double> seconds;
  std::vector<std::string> order;
  std::map<std::string, std::string> notes;
};

// Registers, for the directory base (a disk) and tmpfs (when not empty): a command
// that changes one record, and one that changes a record in each of three files,
// each through the door's market access (lock, journal, data files flushed, lock
// given back); and, when the benchmark is built with SQLite, the same
// three-record update in one SQLite transaction, with a rollback journal (DELETE)
// and a write-ahead log (WAL), both synchronous=FULL.
void register_commit_benchmarks(const std::string& base, const std::string& tmpfs, double min_time,
                                CommitFigures& figures);

// One run of many doors at once.
struct NodesFigure {
  std::string place;  // "disk" or "tmpfs"
  int nodes = 0;
  int trades = 0;                      // every node's trades together
  double seconds = 0;                  // from the first command sent to the last trade confirmed
  double p50 = 0, p99 = 0, worst = 0;  // a trade's time, sent to confirmed
  bool books_exact = false;
  std::string error;
};

// Registers runs of `nodes` doors of the binary, each making trades_each mixed trades
// (two purchases and a sale, over and over) and quitting, in a fresh market under
// each place; the books are checked afterwards.
void register_nodes_benchmarks(const std::string& binary, const std::vector<std::string>& places,
                               const std::vector<int>& nodes, int trades_each,
                               std::vector<NodesFigure>& figures);

void print_commit_summary(const CommitFigures& figures);
void print_nodes_summary(const std::vector<NodesFigure>& figures);

}  // namespace bv::bench

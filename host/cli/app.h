// The brimvale program's command line: one binary with a subcommand per job.
#pragma once

namespace bv::host {

int run_main(int argc, char** argv);

}  // namespace bv::host

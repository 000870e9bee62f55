#include "run/library.h"

#include "base/output.h"
#include "run/driver.h"

namespace mirvo {

LibraryRun RunOnMemory(const std::vector<std::string>& args, std::string_view data,
                       const std::string& name, const CancelToken* cancel) {
  const ScopedCancelToken scoped(cancel);
  std::vector<const char*> argv;
  argv.reserve(args.size() + 3);
  argv.push_back("mirvo");
  argv.push_back(name.c_str());
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  Output out;
  Output err;
  LibraryRun run;
  run.status = RunMirvoOnMemory(static_cast<int>(argv.size() - 1), argv.data(), data, out, err);
  run.out = out.text();
  run.err = err.text();
  return run;
}

}  // namespace mirvo

// TiDbDriver's routines and triggers: TiDB has neither, so both are empty lists. Invariant: these
// answers send nothing and ignore their arguments.
#include "db/tidb/driver.hpp"

namespace morvex::db::tidb {

Task<std::vector<records::FunctionInfo>> TiDbDriver::list_functions(const std::string &, const std::string &) {
    co_return std::vector<records::FunctionInfo>{};
}

Task<std::vector<records::TriggerInfo>> TiDbDriver::list_triggers(const std::string &, const std::string &,
                                                                  const std::string &) {
    co_return std::vector<records::TriggerInfo>{};
}

}  // namespace morvex::db::tidb

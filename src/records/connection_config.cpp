// The store form of a connection; the answer form is the generic declaration-order writer.
#include "records/connection_config.hpp"

#include "records/json_document.hpp"

namespace morvex::records {

Json serialize(const ConnectionConfig &config) { return to_document(config); }

}  // namespace morvex::records

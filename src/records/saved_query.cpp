// The store form of a saved query; the answer form is the generic declaration-order writer.
#include "records/saved_query.hpp"

#include "records/json_document.hpp"

namespace morvex::records {

Json serialize(const SavedQuery &query) { return to_document(query); }

}  // namespace morvex::records

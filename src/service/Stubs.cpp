#include "service/Service.h"

namespace service {

Reply Service::storage(Call&) { return errorReply(404, "Not found"); }
Reply Service::levels(Call&) { return errorReply(404, "Not found"); }

}  // namespace service

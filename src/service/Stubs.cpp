#include "service/Service.h"

namespace service {

Reply Service::account(Call&) { return errorReply(404, "Not found"); }
Reply Service::boards(Call&) { return errorReply(404, "Not found"); }
Reply Service::challenges(Call&) { return errorReply(404, "Not found"); }
Reply Service::achievements(Call&) { return errorReply(404, "Not found"); }
Reply Service::storage(Call&) { return errorReply(404, "Not found"); }
Reply Service::levels(Call&) { return errorReply(404, "Not found"); }
Reply Service::avatars(Call&) { return errorReply(404, "Not found"); }
Reply Service::pages(Call&) { return errorReply(404, "Not found"); }

}  // namespace service

/*
 * Converts the mailing-list settings to and from one flat JSON object.
 */
#include "model/MailingListSettings.h"

#include "model/Json.h"

namespace bramblet {

MailingListSettings MailingListSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // Values follow the member declaration order; swapping the two booleans would still compile.
    return {r.boolean("subscribed", false), r.boolean("bannerDismissed", false), r.optionalString("subscribedEmail")};
}

QJsonObject MailingListSettings::toJson() const
{
    return json::Writer()
        .set("subscribed", subscribed)
        .set("bannerDismissed", bannerDismissed)
        .set("subscribedEmail", subscribedEmail);
}

} // namespace bramblet

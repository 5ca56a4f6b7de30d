/*
 * Turns a refused BlobField into the user's message. FieldName picks the field's display name,
 * with OcraSuite and any unlisted value falling to the OCRA suite name, and BlobFieldCapacity
 * gives the byte limit shown.
 */
#include "app/blob_refusal.h"

namespace zentrova {
namespace {

StringId FieldName(BlobField field) {
    switch (field) {
        case BlobField::SerialNumber:
            return StringId::SerialNumber;
        case BlobField::ServiceUrl:
            return StringId::ServiceUrl;
        case BlobField::AppId:
            return StringId::FieldAppId;
        case BlobField::AppUrl:
            return StringId::AppUrl;
        case BlobField::OcraSuite:
        case BlobField::None:
            break;
    }
    return StringId::FieldOcraSuite;
}

}  // namespace

std::string BlobRefusalText(const StringTable& strings, BlobField field) {
    // None yields an empty string rather than a message naming no field.
    if (field == BlobField::None) {
        return {};
    }
    return strings.Format(StringId::BlobFieldTooLong, {strings.Text(FieldName(field)),
                                                       std::to_string(BlobFieldCapacity(field))});
}

}  // namespace zentrova

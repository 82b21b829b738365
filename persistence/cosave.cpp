// One co-save record of type "DATA", version 1: the 72-byte image of the experience buffer.
#include "experience/experience.h"
#include "log/log.h"
#include "persistence/persistence.h"

namespace norvale {
namespace {

constexpr u32 kRecordType = 0x44415441; // "DATA"
constexpr u32 kRecordVersion = 1;

} // namespace

void Serialization_Save(SKSESerializationInterface* intfc) {
    LogMessage("Serialization_Save begin");
    if (intfc->OpenRecord(kRecordType, kRecordVersion)) {
        unsigned char image[kBufferImageSize];
        CopyBufferImage(image);
        intfc->WriteRecordData(image, kBufferImageSize);
    } else {
        LogMessage("couldn't open the co-save record, held-back experience not saved");
    }
    LogMessage("Serialization_Save end");
}

void Serialization_Load(SKSESerializationInterface* intfc) {
    LogMessage("Serialization_Load begin");
    u32 type = 0;
    u32 version = 0;
    u32 length = 0;
    while (intfc->GetNextRecordInfo(&type, &version, &length)) {
        if (type != kRecordType) {
            LogMessage("unhandled type %08X", type);
            break;
        }
        if (version != kRecordVersion) {
            LogMessage("version mismatch! read data version is %i, expected %i",
                       static_cast<int>(version), static_cast<int>(kRecordVersion));
            break;
        }
        if (length != kBufferImageSize) {
            LogMessage("empty or invalid data");
            continue;
        }
        // A co-save cut off inside the record gives fewer bytes than its header promised: only
        // a whole image may replace the buffer, or the missing slots would load as zeros.
        unsigned char image[kBufferImageSize] = {};
        if (intfc->ReadRecordData(image, kBufferImageSize) != kBufferImageSize) {
            LogMessage("empty or invalid data");
            continue;
        }
        StoreBufferImage(image);
        LogMessage("read data");
    }
    LogMessage("Serialization_Load end");
}

void Serialization_Revert(SKSESerializationInterface* /*intfc*/) {
    ClearExperienceBuffer();
}

} // namespace norvale

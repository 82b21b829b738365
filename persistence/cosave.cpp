// One co-save record of type "DATA", version 1: the 72-byte image of the experience buffer.
#include "experience/experience.h"
#include "log/log.h"
#include "persistence/persistence.h"
#include "rules/rules.h"

namespace norvale {

void Serialization_Save(SKSESerializationInterface* intfc) {
    LogMessage("Serialization_Save begin");
    if (intfc->OpenRecord(rules::kRecordType, rules::kRecordVersion)) {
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
        const rules::RecordDecision decision = rules::DecideRecord(type, version, length);
        if (decision.step != rules::RecordStep::Read) {
            LogMessage("%s", decision.line.text);
            if (decision.step == rules::RecordStep::Stop) {
                break;
            }
            continue;
        }
        // A co-save cut off inside the record gives fewer bytes than its header promised: only
        // a whole image may replace the buffer, or the missing slots would load as zeros.
        unsigned char image[kBufferImageSize] = {};
        const rules::ReadOutcome read =
            rules::DecideRead(intfc->ReadRecordData(image, kBufferImageSize));
        if (read.replacesBuffer) {
            StoreBufferImage(image);
        }
        LogMessage("%s", read.line.text);
    }
    LogMessage("Serialization_Load end");
}

void Serialization_Revert(SKSESerializationInterface* /*intfc*/) {
    ClearExperienceBuffer();
}

} // namespace norvale

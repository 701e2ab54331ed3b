// The frame every object kind of the model shares (the reference count its first slots answer) and the values
// the C records carry.
#include "outside/fennix/Objects.h"
#include "outside/fennix/RecordValues.h"

#include "ext/Fennix.h"
#include "ext/FennixCms.h"
#include "ext/FennixStatus.h"

#include <gtest/gtest.h>

namespace {

// One row of the frame check: name only labels the trace, classId goes to createObject, and iid is
// the kind's own interface, which must answer alongside FNX_IID_OBJECT.
struct Kind
{
    const char* name;
    int32_t classId;
    int32_t iid;
};

// Every kind the first test walks; a kind missing from this table gets no check of its reference
// count or its interfaces.
const Kind kKinds[] = {
    {"certificate", FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE},
    {"name", FNX_CLASS_NAME, FNX_IID_NAME},
    {"key parameters", FNX_CLASS_KEY_PARAMETERS, FNX_IID_KEY_PARAMETERS},
    {"key identifier", FNX_CLASS_KEY_ID, FNX_IID_KEY_ID},
    {"CRL", FNX_CLASS_CRL, FNX_IID_CRL},
    {"OCSP request", FNX_CLASS_OCSP_REQUEST, FNX_IID_OCSP_REQUEST},
    {"OCSP response", FNX_CLASS_OCSP_RESPONSE, FNX_IID_OCSP_RESPONSE},
    {"certificate ID", FNX_CLASS_CERT_ID, FNX_IID_CERT_ID},
    {"enveloped data", FNX_CLASS_ENVELOPED_DATA, FNX_IID_ENVELOPED_DATA},
    {"signed data", FNX_CLASS_SIGNED_DATA, FNX_IID_SIGNED_DATA},
    {"signer", FNX_CLASS_SIGNER, FNX_IID_SIGNER},
    {"private key", FNX_CLASS_PRIVATE_KEY, FNX_IID_PRIVATE_KEY},
    {"key container", FNX_CLASS_KEY_CONTAINER, FNX_IID_KEY_CONTAINER},
    {"content info", FNX_CLASS_CONTENT_INFO, FNX_IID_CONTENT_INFO},
    {"time-stamp request", FNX_CLASS_TSP_REQUEST, FNX_IID_TSP_REQUEST},
    {"time-stamp response", FNX_CLASS_TSP_RESPONSE, FNX_IID_TSP_RESPONSE},
    {"time-stamp info", FNX_CLASS_TSP_INFO, FNX_IID_TSP_INFO},
    {"alternative names", FNX_CLASS_ALT_NAMES, FNX_IID_ALT_NAMES},
    {"basic constraints", FNX_CLASS_BASIC_CONSTRAINTS, FNX_IID_BASIC_CONSTRAINTS},
    {"policies", FNX_CLASS_POLICIES, FNX_IID_POLICIES},
    {"QC statements", FNX_CLASS_QC_STATEMENTS, FNX_IID_QC_STATEMENTS},
    {"directory attributes", FNX_CLASS_DIRECTORY_ATTRIBUTES, FNX_IID_DIRECTORY_ATTRIBUTES},
};

// Count trace per kind: createObject leaves 1, AddRef makes 2, each successful QueryInterface adds
// one (3, then 4), the refused query adds none, so four Releases answer 3, 2, 1, 0.
TEST(FennixObjectFrame, AddRefAndReleaseAnswerTheRemainingCountForEveryKind)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        void* created = nullptr;
        ASSERT_EQ(fennix::createObject(kind.classId, FNX_IID_OBJECT, &created), FNX_OK);
        auto* object = static_cast<FnxObject*>(created);
        EXPECT_EQ(object->ops->AddRef(object), 2);
        void* again = nullptr;
        ASSERT_EQ(object->ops->QueryInterface(object, kind.iid, &again), FNX_OK);
        // A query for the kind's own interface hands back the very address createObject gave, not
        // a separate object.
        EXPECT_EQ(again, created);
        EXPECT_EQ(object->ops->QueryInterface(object, FNX_IID_OBJECT, &again), FNX_OK);
        // The id asked for is made to differ from the kind's own id; the refusal must also set the
        // out pointer to null and take no reference.
        EXPECT_EQ(object->ops->QueryInterface(object, kind.iid == 4999 ? 4998 : 4999, &again), FNX_E_UNSUPPORTED);
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(object->ops->Release(object), 3);
        EXPECT_EQ(object->ops->Release(object), 2);
        EXPECT_EQ(object->ops->Release(object), 1);
        EXPECT_EQ(object->ops->Release(object), 0);
    }
}

// Created through its DSTU interface instead of the base one; the count runs 1, then 2 and 3 after
// the two queries, so three Releases reach 0.
TEST(FennixObjectFrame, KeyParametersAnswerBothOfTheirInterfaces)
{
    void* created = nullptr;
    ASSERT_EQ(fennix::createObject(FNX_CLASS_KEY_PARAMETERS, FNX_IID_DSTU_PARAMETERS, &created), FNX_OK);
    auto* object = static_cast<FnxObject*>(created);
    void* again = nullptr;
    EXPECT_EQ(object->ops->QueryInterface(object, FNX_IID_KEY_PARAMETERS, &again), FNX_OK);
    EXPECT_EQ(object->ops->QueryInterface(object, FNX_IID_DSTU_PARAMETERS, &again), FNX_OK);
    EXPECT_EQ(object->ops->Release(object), 2);
    EXPECT_EQ(object->ops->Release(object), 1);
    EXPECT_EQ(object->ops->Release(object), 0);
}

} // namespace

namespace {

// Fields run year, month, day of week, day, hour, minute, second, milliseconds. Accepted rows
// reach year 1, year 9999 and millisecond 999. Each rejected row breaks one field: second 60, year
// 0 or 10000, month 13, day 0, hour 24, minute 60, millisecond 1000. Every row carries day of week
// 0, so a wrong weekday does not reject a time (2024-02-29 was a Thursday).
TEST(FennixRecordValues, OneRangeRuleForEveryTimeARecordHandsIn)
{
    const struct
    {
        SYSTEMTIME time;
        bool accepted;
    } cases[] = {
        {{2024, 2, 0, 29, 23, 59, 59, 999}, true},
        {{1, 1, 0, 1, 0, 0, 0, 0}, true},
        {{9999, 12, 0, 31, 0, 0, 0, 0}, true},
        {{2024, 6, 0, 30, 12, 0, 60, 0}, false}, // a record has no leap second
        {{0, 6, 0, 1, 0, 0, 0, 0}, false},
        {{10000, 6, 0, 1, 0, 0, 0, 0}, false},
        {{2024, 13, 0, 1, 0, 0, 0, 0}, false},
        {{2024, 6, 0, 0, 0, 0, 0, 0}, false},
        {{2024, 6, 0, 1, 24, 0, 0, 0}, false},
        {{2024, 6, 0, 1, 0, 60, 0, 0}, false},
        {{2024, 6, 0, 1, 0, 0, 0, 1000}, false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay << " "
                                        << c.time.wHour << ":" << c.time.wMinute << ":" << c.time.wSecond);
        // An accepted time must survive the trip into the model's time and back; year, second and
        // milliseconds are the fields compared.
        if (c.accepted) {
            SYSTEMTIME back{};
            fennix::timeToRecord(fennix::timeFromRecord(&c.time), &back);
            EXPECT_EQ(back.wYear, c.time.wYear);
            EXPECT_EQ(back.wSecond, c.time.wSecond);
            EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        } else {
            EXPECT_THROW(fennix::timeFromRecord(&c.time), fennix::ResultError);
        }
    }
    // The day of the week the record carries (0 Sunday), and whole seconds where asked for.
    SYSTEMTIME out{};
    // Passing true drops the milliseconds (500 becomes 0), and the weekday is worked out from the
    // date: 2024-02-29 is a Thursday, 4 counting from Sunday.
    fennix::timeToRecord(fennix::der::Time{2024, 2, 29, 10, 0, 0, 500}, &out, true);
    EXPECT_EQ(out.wDayOfWeek, 4);
    EXPECT_EQ(out.wMilliseconds, 0);
    // 2000-01-01 was a Saturday, 6; this call keeps the default third argument.
    fennix::timeToRecord(fennix::der::Time{2000, 1, 1, 0, 0, 0, 0}, &out);
    EXPECT_EQ(out.wDayOfWeek, 6);
}

// The record is 20 bytes with the magnitude right-aligned: 00 80 01 ends up as 80 01 in the last
// two bytes. serialMagnitude gives back 80 01, serialInteger puts the 00 back because 0x80 has its
// top bit set, an all-zero record reads as one 00 byte, 21 bytes are refused and empty input is
// accepted.
TEST(FennixRecordValues, SerialsInTwentyBytes)
{
    const fennix::Bytes withSign = {0x00, 0x80, 0x01};
    const auto record = fennix::serialToRecord(withSign);
    EXPECT_EQ(record[18], 0x80);
    EXPECT_EQ(record[19], 0x01);
    EXPECT_EQ(fennix::serialMagnitude(record.data()), (fennix::Bytes{0x80, 0x01}));
    EXPECT_EQ(fennix::serialInteger(record.data()), withSign);
    const std::array<uint8_t, 20> zero{};
    EXPECT_EQ(fennix::serialMagnitude(zero.data()), fennix::Bytes{0x00});
    EXPECT_THROW(fennix::serialToRecord(fennix::Bytes(21, 0x01)), fennix::ResultError);
    EXPECT_NO_THROW(fennix::serialToRecord(fennix::Bytes{}));
}

} // namespace

/*
 * Reads and sets the timestamp and timecode rate fields of an iXML document through a pugixml
 * tree. Reading strips trailing NULs, parses the text and joins two 32-bit halves into one sample
 * count. Writing parses the file's own document, or builds a new one, sets the fields in it and
 * saves the whole tree as UTF-8. Both sides share the element names and parse options.
 */
#include "bwf/ixml.h"

#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

namespace tessera::tool::bwf {

namespace {

constexpr char const* kRoot = "BWFXML";
constexpr char const* kSpeed = "SPEED";
constexpr char const* kHigh = "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI";
constexpr char const* kLow = "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO";
// The version a fresh document declares: the one whose <SPEED> fields are written here.
constexpr char const* kFreshVersion = "2.10";
// Comments, processing instructions, the doctype and whitespace-only text stay in the tree;
// whatever the parser dropped would be missing from the file once the tree is saved.
constexpr unsigned kParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;

std::string WithoutTrailingNuls(std::string inText) {
    while (!inText.empty() && inText.back() == '\0') inText.pop_back();
    return inText;
}

// Reuses the first child of that name, so stamping a document again changes its fields in place
// instead of adding second ones.
void SetChild(pugi::xml_node ioParent, char const* inName, std::string const& inValue) {
    pugi::xml_node child = ioParent.child(inName);
    if (!child) child = ioParent.append_child(inName);
    child.text().set(inValue.c_str());
}

// A missing element yields empty text and so fails. The character check comes before the
// extraction because a stream reads "-1" into an unsigned type by wrapping it; a number beyond 64
// bits fails in the extraction itself.
bool ReadNumber(pugi::xml_node inNode, std::uint64_t& outValue) {
    std::string const text = inNode.text().get();
    if (text.empty() || text.find_first_not_of("0123456789 \t\r\n") != std::string::npos) return false;
    std::istringstream stream(text);
    return static_cast<bool>(stream >> outValue);
}

}  // namespace

std::string IxmlTimecodeRate(LtcRate inRate) {
    boost::rational<std::int64_t> const fps = GetFramesPerSecond(inRate);
    return std::to_string(fps.numerator()) + "/" + std::to_string(fps.denominator());
}

std::optional<std::uint64_t> ReadIxmlTimestamp(std::string const& inDocument) {
    std::string const text = WithoutTrailingNuls(inDocument);
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), kParseOptions)) return std::nullopt;
    pugi::xml_node const speed = document.child(kRoot).child(kSpeed);
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    if (!ReadNumber(speed.child(kHigh), high) || !ReadNumber(speed.child(kLow), low)) return std::nullopt;
    // HI 1 and LO 5 give 4294967301. The mask keeps an oversized LO from spilling into the high
    // half.
    return high << 32 | (low & 0xFFFFFFFFu);
}

std::string StampIxml(std::string const* inExisting, IxmlStamp const& inStamp) {
    pugi::xml_document document;
    // Raw output adds no indentation on top of the whitespace kept by the parse. The second flag
    // only stops pugixml from adding a default declaration; one that is a node in the tree is
    // still written.
    unsigned format = pugi::format_raw | pugi::format_no_declaration;
    if (inExisting != nullptr) {
        std::string const text = WithoutTrailingNuls(*inExisting);
        pugi::xml_parse_result const parsed = document.load_buffer(text.data(), text.size(), kParseOptions);
        if (!parsed)
            throw std::runtime_error(std::string("its iXML chunk is not XML (") + parsed.description() + ")");
        if (!document.child(kRoot)) throw std::runtime_error("its iXML chunk holds no BWFXML document");
    } else {
        pugi::xml_node declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-8";
        document.append_child(kRoot).append_child("IXML_VERSION").text().set(kFreshVersion);
        format = pugi::format_indent | pugi::format_no_declaration;
    }
    pugi::xml_node root = document.child(kRoot);
    pugi::xml_node speed = root.child(kSpeed);
    if (!speed) speed = root.append_child(kSpeed);
    SetChild(speed, "TIMECODE_RATE", IxmlTimecodeRate(inStamp.rate));
    SetChild(speed, "TIMECODE_FLAG", IsDropFrame(inStamp.rate) ? "DF" : "NDF");
    if (!speed.child("FILE_SAMPLE_RATE"))
        SetChild(speed, "FILE_SAMPLE_RATE", std::to_string(inStamp.sampleRate));
    SetChild(speed, kHigh, std::to_string(inStamp.samplesSinceMidnight >> 32));
    SetChild(speed, kLow, std::to_string(inStamp.samplesSinceMidnight & 0xFFFFFFFFu));
    SetChild(speed, "TIMESTAMP_SAMPLE_RATE", std::to_string(inStamp.sampleRate));
    std::ostringstream out;
    document.save(out, "  ", format, pugi::encoding_utf8);
    return out.str();
}

}  // namespace tessera::tool::bwf

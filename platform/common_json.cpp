// The JSON reader with a depth limit, shared by every platform.
#include "platform/json_file.hpp"

#include "platform/file.hpp"

namespace platform {
namespace {

using json = nlohmann::json;

// Builds the document like the library's own parser, refusing to open a level past the limit.
class LimitedBuilder {
public:
    // The false makes the library's builder report errors by its return value instead of throwing.
    // The document is held by reference and must outlive this object.
    explicit LimitedBuilder(json& document) : builder_(document, false) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(json::string_t& value) { return builder_.string(value); }
    bool binary(json::binary_t& value) { return builder_.binary(value); }
    bool key(json::string_t& value) { return builder_.key(value); }
    // The depth is tested first, so a refused level is never opened in the document; the false
    // result stops the parse.
    bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& last_token, const Exception& exception) {
        why_ = exception.what();
        // The library's tag ("[json.exception.parse_error.101] ") says nothing to a reader.
        if (!why_.empty() && why_.front() == '[') {
            const std::size_t end = why_.find("] ");
            // Drops everything through the first bracket and space; a message without that ending
            // is kept whole.
            if (end != std::string::npos) why_.erase(0, end + 2);
        }
        return builder_.parse_error(position, last_token, exception);
    }

    const std::string& why() const { return why_; }

private:
    // Objects and arrays share one count. A level equal to the limit is still accepted and the
    // next one is refused; the count is not taken back then, because the parse ends there.
    bool enter() {
        if (++depth_ <= json_depth_limit) return true;
        why_ = "nested deeper than " + std::to_string(json_depth_limit) + " levels";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    int depth_ = 0;
    std::string why_;
};

} // namespace

// Parses into a local value, so the caller's document never holds a half-built result: it is
// replaced on success and set to null on failure.
bool parse_json(std::string_view text, nlohmann::json& document, std::string& why, bool allow_trailing_text) {
    json parsed;
    bool ok = false;
    std::string reason;
    {
        LimitedBuilder builder(parsed);
        try {
            // The last argument demands the end of the text after the value. With trailing text
            // allowed, "{} x" gives an empty object.
            ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, !allow_trailing_text);
            // Copied out because the builder, and its text with it, is gone after this block.
            reason = builder.why();
        } catch (const json::exception& exception) {
            reason = exception.what();
            ok = false;
        }
    }
    if (!ok) {
        document = nullptr;
        why = reason.empty() ? "not JSON" : reason;
        return false;
    }
    document = std::move(parsed);
    why.clear();
    return true;
}

// A file that does not exist is reported apart from the other failures; a failed read and bad JSON
// both count as unreadable, and only the text in why tells them apart.
JsonFileRead read_json_file(const std::filesystem::path& path, nlohmann::json& document, std::string& why,
                            bool allow_trailing_text) {
    std::string text;
    std::error_code error;
    if (!read_regular_file(path, text, error)) {
        document = nullptr;
        why = error_text(error);
        return is_missing(error) ? JsonFileRead::missing : JsonFileRead::unreadable;
    }
    return parse_json(text, document, why, allow_trailing_text) ? JsonFileRead::parsed : JsonFileRead::unreadable;
}

} // namespace platform

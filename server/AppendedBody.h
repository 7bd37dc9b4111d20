#pragma once
// A request body read by Beast into Request::Bytes, each piece appended as
// it arrives. Beast's own string body grows the string with zeros first and
// then copies each piece over them, which for a picture of a few hundred
// kilobytes is a pass over memory for nothing. Only reading is provided:
// answers use Beast's string body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include "Request.h"

namespace zelko::Server {

struct AppendedBody {
    using value_type = Request::Bytes;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        // The parser has checked the announced length against its limit
        // before this.
        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& error) {
            error = {};
            if (!length) return;
            if (*length > body_.max_size()) {
                error = boost::beast::http::error::buffer_overflow;
                return;
            }
            body_.reserve(static_cast<std::size_t>(*length));
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& error) {
            error = {};
            std::size_t added = 0;
            for (auto piece = boost::asio::buffer_sequence_begin(buffers); piece != boost::asio::buffer_sequence_end(buffers);
                 ++piece) {
                const boost::asio::const_buffer bytes(*piece);
                Request::append(body_, std::string_view(static_cast<const char*>(bytes.data()), bytes.size()));
                added += bytes.size();
            }
            return added;
        }

        void finish(boost::beast::error_code& error) { error = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace zelko::Server

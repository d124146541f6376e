// DataSigner: signs an order string; nothing when signing fails.
#pragma once

#include <optional>
#include <string>

namespace moon::sdk {

class DataSigner {
 public:
  virtual ~DataSigner() = default;
  virtual std::string algorithmName() const = 0;
  virtual std::optional<std::string> signString(const std::string& text) const = 0;
};

// The MD5 signer of the SDK's sample glue: it signs nothing (the empty text).
class MD5DataSigner : public DataSigner {
 public:
  std::string algorithmName() const override { return "MD5"; }
  std::optional<std::string> signString(const std::string&) const override { return std::string(); }
};

}  // namespace moon::sdk

/*
 * Computes hex digests and performs one blocking HTTP exchange with libcurl. Each send uses its
 * own handle, header list and reply buffer, so calls share no state here.
 */
#include "sdk/native/WXUtil.h"

#include <curl/curl.h>
#include <openssl/sha.h>

#include <memory>

#include "core/Md5.h"
#include "engine/web/WWW.h"
#include "sdk/native/PayCrypto.h"

namespace moon::sdk {
namespace {

// libcurl may call this several times per reply, so it appends. Returning any other count than the
// one received would abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* sink) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(sink);
  out->insert(out->end(), data, data + size * count);
  return size * count;
}

}  // namespace

std::string WXUtil::md5(std::string_view text) {
  return pay_hex(core::Md5::Hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), true);
}

std::string WXUtil::sha1(std::string_view text) {
  std::uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return pay_hex(digest, false);
}

std::optional<std::vector<std::uint8_t>> WXUtil::httpSend(const std::string& url, const std::string& method,
                                                          std::string_view body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::nullopt;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml");
  headers = curl_slist_append(headers, "charset: UTF-8");
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  // libcurl keeps only a pointer to the list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
  std::vector<std::uint8_t> reply;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  // The body is not copied, and its length is set separately, so it may hold NULs and needs none
  // at its end.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  // Keeps libcurl from using signals for timeouts, which would be unsafe in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The same certificate authorities as the engine's requests.
  const std::string caFile = engine::WWW::CaFile();
  if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  // An HTTP error status still counts as CURLE_OK, as CURLOPT_FAILONERROR is not set.
  if (curl_easy_perform(c) != CURLE_OK) return std::nullopt;
  return reply;
}

}  // namespace moon::sdk

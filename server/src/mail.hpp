#pragma once
// Sending the save-link e-mail: a configured command (given the message on
// standard input, run without a shell) or an outbox folder of message files.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesko::server {

// One address that a mail program reads as exactly one recipient: the
// shape name@domain.tld with no white space, control character or
// character that separates or quotes addresses (",;<>()[]\":").
bool valid_email(std::string_view address);

struct MailMessage {
  std::string to;  // checked with valid_email
  std::string subject;
  std::string body;
};

// Headers and body as one text with "\n" line ends.
std::string compose_mail(const MailMessage& message, const std::string& from);

class Mailer {
 public:
  virtual ~Mailer() = default;
  // False when the message could not be handed on.
  virtual bool send(const MailMessage& message) = 0;
};

// Each message becomes a new file "{time}-{random}.eml" in `folder`.
std::unique_ptr<Mailer> outbox_mailer(std::filesystem::path folder, std::string from);

// Runs `argv` (argv[0] looked up in PATH) with the message on its standard
// input; success is exit status 0 within `timeout`.
std::unique_ptr<Mailer> command_mailer(std::vector<std::string> argv, std::string from,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The command line of the setting, split at blanks.
std::vector<std::string> split_command(std::string_view command);

}  // namespace vesko::server

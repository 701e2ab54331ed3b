#pragma once

/*
 * A whole test PKI made at test time by our own issuing code: keys from the algorithm adapters, certificate
 * requests, certificates issued by the formats facade, the authority's revocation list, and a
 * password-protected key container ("Key-6.dat") for each subject. Nothing is committed and nothing expires:
 * every certificate is valid from a day before it is made for `days` days (a subject's may start some hours
 * later).
 *
 * What it makes:
 *  - the authority: a self-signed qualified DSTU 4145 certificate (certificate and CRL signing) and its RSA
 *    partner (self-signed, linked to it), both keys in the authority's one key container;
 *  - for each subject, by kind:
 *      signing    a user's DSTU 4145 signing certificate (digital signature, non-repudiation);
 *      agreement  a user's signing certificate and a separate key-agreement certificate, both keys in one
 *                 container;
 *      dual       a user's certificate for one DSTU 4145 key that signs and agrees keys;
 *      rsa        a user's RSA certificate, issued through the authority's RSA partner;
 *      stamp      a signing certificate and a key-agreement certificate of an organisation's stamp, the
 *                 signing one with the extended key usage 1.2.804.2.1.1.1.3.9;
 *      gateway    the same for a gateway;
 *    users carry their code as EDRPOU code, stamps and gateways their owner's code;
 *  - the authority's revocation list (empty unless subjects are named revoked).
 *
 * In-process use:
 *     test_pki::Description d = test_pki::Description::parse(text);   // or fill the fields
 *     test_pki::Pki pki = test_pki::build(d);
 *     pki.subject("ivanenko").certificate ... pki.write(folder);
 * build() and makeKeyRequest() need nothing set up: they bring their own algorithm adapters and facade, and hands the model back
 * the adapters it had when they are done.
 *
 * The description (a text file for the program make_test_pki, "make_test_pki <description> <folder>"):
 * one setting per line, "key = value", blank lines and lines starting with '#' ignored; texts in UTF-8.
 *     ca = <common name>                      the authority's name (default "Тестовий ЦСК")
 *     password = <password>                   of every key container (default "12345")
 *     days = <n>                              validity in days (default 730)
 *     crl = <url>, delta = <url>, ocsp = <url>, tsp = <url>    addresses carried by the certificates
 *     <kind> = <id> | <common name> | <code>  a subject; kind as above, id of letters, digits, '-' and '_'
 *     revoked = <id>                          a subject whose certificates the revocation list names
 *
 * The folder written: ca/ca.cer, ca/ca-rsa.cer, ca/ca.crl, ca/Key-6.dat, and for each subject
 * <id>/<id>.cer (its signing, dual or RSA certificate), <id>/<id>-agreement.cer (key agreement, where there
 * is one) and <id>/Key-6.dat.
 */

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_pki {

using Bytes = std::vector<uint8_t>;

enum class Kind
{
    Signing,
    Agreement,
    Dual,
    Rsa,
    Stamp,
    Gateway
};

struct SubjectPlan
{
    std::string id;         // folder name
    std::string commonName; // UTF-8
    Kind kind = Kind::Signing;
    std::string code;      // EDRPOU code (users) or owner code (stamps and gateways)
    std::string address{}; // postal address among the alternative names (UTF-8); none when empty
    int hoursLater{};      // its certificates start this many hours (0-23) after the others'
};

struct Description
{
    std::string caName = "Тестовий ЦСК";
    std::string password = "12345";
    int days = 730;
    std::string crl, delta, ocsp, tsp;
    std::vector<SubjectPlan> subjects;
    std::vector<std::string> revoked;

    // Throws std::runtime_error naming the line of a mistake.
    static Description parse(const std::string& text);
};

struct Subject
{
    SubjectPlan plan;
    Bytes certificate;          // signing, dual or RSA certificate
    Bytes agreementCertificate; // empty for kinds without one
    Bytes keyContainer;         // Key-6.dat
};

struct Pki
{
    std::string password;
    Bytes caCertificate;
    Bytes caRsaCertificate;
    Bytes caKeyContainer; // both of the authority's keys
    Bytes crl;
    std::vector<Subject> subjects;

    // Throws std::out_of_range for an unknown id.
    const Subject& subject(const std::string& id) const;
    // Writes the folder described above (created when missing).
    void write(const std::filesystem::path& folder) const;
};

// Throws std::runtime_error when a step fails.
Pki build(const Description& description);

// A new key and a request for it, made as build() makes them, for tests of the issuing operations: the
// encoded PKCS #10 request (carrying the key's subject key identifier) and the key's container with the
// given password. rsa: an RSA key, else a DSTU 4145 key on the standard 257-bit curve.
struct KeyRequest
{
    Bytes request;
    Bytes keyContainer;
};

KeyRequest makeKeyRequest(bool rsa, const std::string& password);

Kind kindFromText(const std::string& text); // throws std::invalid_argument

} // namespace test_pki

#pragma once

// The LDAP client behind libDornick.so (ext/Dornick.h), over OpenLDAP's libldap.
//
// Connect: a simple bind, protocol 3, to ldap://address:port (an empty user binds anonymously), with
// time limits on connecting and on each operation. FindCertificate: reads the server's naming contexts
// from its root entry and searches each subtree for entries holding certificates (userCertificate and
// cACertificate, transferred ";binary"); every value is decoded with the object model handed over by
// SetFormats and compared by serial and by issuer text (the name as the object model renders it in code
// page 1251). No caller text ever goes into a search filter.

#include "ext/Dornick.h"

namespace dornick {

DornickObject* createClient();

} // namespace dornick

"""Writes the earlier generation's Firebird databases for the tests into the folder given as argument.

data.fdb     accounts 5 and 9, profiles 3 (default account 9, a Cyrillic name, output folders under
             <folder>/reports/) and 4 (no default account), receipts whose text sits in a binary blob DATA as windows-1251 bytes
content.fdb  the same accounts and profiles, receipts with their text in a column CONTENT
bad.fdb      a receipt naming profile 77, which does not exist (the import must fail)
data.fbk, content.fbk  gbak backups of the first two
old-ods.fdb  data.fdb with the on-disk structure version of its header page set to 11, as an older engine
             writes it (the installed engine refuses to open it)
Runs isql-fb and gbak with the embedded engine; nothing is committed.
"""
import os
import subprocess
import sys

out = os.path.abspath(sys.argv[1])

COMMON = """
CREATE TABLE EMAIL_ACCOUNT (ID INTEGER NOT NULL PRIMARY KEY, USER_EMAIL VARCHAR(100), POP_HOST VARCHAR(100),
  POP_PORT INTEGER, POP_SECURE SMALLINT, POP_USER VARCHAR(100), POP_PASSWORD VARCHAR(100), SMTP_HOST VARCHAR(100),
  SMTP_PORT INTEGER, SMTP_SECURE SMALLINT, SMTP_USER VARCHAR(100), SMTP_PASSWORD VARCHAR(100));
CREATE TABLE PROFILE (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(200), CODE VARCHAR(20), SIGN_TYPE INTEGER,
  SIGN_AFTER_ACTION INTEGER, SIGN_SEPARATE INTEGER, CATALOG_OUT_QUVRA VARCHAR(250), CATALOG_OUT_DPI VARCHAR(250),
  CATALOG_OUT_DKS VARCHAR(250), DEFAULT_ACCOUNT INTEGER);
INSERT INTO EMAIL_ACCOUNT VALUES (5, 'first@example.test', 'pop.first.test', 995, 2, 'first', 'p1',
  'smtp.first.test', 465, 2, 'first', 's1');
INSERT INTO EMAIL_ACCOUNT VALUES (9, 'second@example.test', 'pop.second.test', 110, 0, 'second', 'p2',
  'smtp.second.test', 25, 1, 'second', 's2');
INSERT INTO PROFILE VALUES (3, 'ТОВ Ромашка', '12345678', 1, 0, 1, '%(out)s/reports/q', '%(out)s/reports/d',
  '%(out)s/reports/k', 9);
INSERT INTO PROFILE VALUES (4, 'ФОП Іваненко', '2345678901', 0, 1, 0, NULL, NULL, NULL, NULL);
"""

COMMON = COMMON % {"out": out}

RECEIPT = "Квитанція №1 прийнято"

SCRIPTS = {
    "data.fdb": COMMON + """
CREATE TABLE TICKET (ID INTEGER NOT NULL PRIMARY KEY, ID_PROFILE INTEGER, FILE_NAME VARCHAR(250),
  DATA BLOB SUB_TYPE 0, RECEIVED TIMESTAMP, AGENCY INTEGER);
INSERT INTO TICKET VALUES (1, 3, 'r1.kvt', x'%s', TIMESTAMP '2024-03-05 14:07:09.123', 2);
INSERT INTO TICKET VALUES (2, 4, 'r2.kvt', NULL, TIMESTAMP '1999-12-31 23:59:59.999', 1);
""" % RECEIPT.encode("cp1251").hex(),
    "content.fdb": COMMON + """
CREATE TABLE TICKET (ID INTEGER NOT NULL PRIMARY KEY, ID_PROFILE INTEGER, FILE_NAME VARCHAR(250),
  CONTENT VARCHAR(4000), RECEIVED TIMESTAMP, AGENCY INTEGER);
INSERT INTO TICKET VALUES (1, 4, 'c1.kvt', 'Текст квитанції', TIMESTAMP '2023-01-02 03:04:05.678', 3);
""",
    "bad.fdb": COMMON + """
CREATE TABLE TICKET (ID INTEGER NOT NULL PRIMARY KEY, ID_PROFILE INTEGER, FILE_NAME VARCHAR(250),
  CONTENT VARCHAR(4000), RECEIVED TIMESTAMP, AGENCY INTEGER);
INSERT INTO TICKET VALUES (1, 3, 'ok.kvt', 'a', TIMESTAMP '2023-01-02 03:04:05', 3);
INSERT INTO TICKET VALUES (2, 77, 'orphan.kvt', 'b', TIMESTAMP '2023-01-02 03:04:05', 3);
""",
}

for name, body in SCRIPTS.items():
    db = os.path.join(out, name)
    script = ("SET SQL DIALECT 3;\nSET NAMES WIN1251;\nCREATE DATABASE '%s' USER 'SYSDBA' PASSWORD 'masterkey' "
              "DEFAULT CHARACTER SET WIN1251;\n%s\nCOMMIT;\n") % (db, body)
    path = os.path.join(out, name + ".sql")
    with open(path, "wb") as f:
        f.write(script.encode("cp1251"))
    subprocess.run(["isql-fb", "-q", "-b", "-ch", "WIN1251", "-i", path], check=True, stdin=subprocess.DEVNULL)

for name in ("data", "content"):
    subprocess.run(["gbak", "-b", "-user", "SYSDBA", "-password", "masterkey", os.path.join(out, name + ".fdb"),
                    os.path.join(out, name + ".fbk")], check=True)

# Header page: the page header (16 bytes), the page size (2 bytes), then the on-disk structure version, whose
# high bit marks a Firebird file.
with open(os.path.join(out, "data.fdb"), "rb") as f:
    old = bytearray(f.read())
old[18:20] = (0x8000 | 11).to_bytes(2, "little")
with open(os.path.join(out, "old-ods.fdb"), "wb") as f:
    f.write(old)

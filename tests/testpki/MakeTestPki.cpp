// make_test_pki <description> <folder>: writes the test PKI a description file asks for.
#include "tests/support/TestPkiBuilder.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    // A wrong number of arguments exits with 2. This keeps it apart from 1, which covers an
    // unreadable description or any std::exception from parsing, building or writing.
    if (argc != 3) {
        std::cerr << "usage: make_test_pki <description> <folder>\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::cerr << "make_test_pki: cannot read " << argv[1] << "\n";
            return 1;
        }
        std::ostringstream text;
        // The whole file is read, in binary, into one string, so the parser gets its bytes
        // unchanged, line endings included.
        text << in.rdbuf();
        const test_pki::Description description = test_pki::Description::parse(text.str());
        test_pki::build(description).write(argv[2]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "make_test_pki: " << e.what() << "\n";
        return 1;
    }
}

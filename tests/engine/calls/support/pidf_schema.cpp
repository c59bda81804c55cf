/*
 * Checks a document by writing it beside the built-in schema in a temporary directory, running
 * xmllint on both through the shell and turning the exit status into a gtest result. The schema
 * wants an entity on the presence element, and an id and one status in each tuple; a basic element
 * may be left out, but if present must be "open" or "closed". Elements must also come in the
 * schema's order, so a note of the presence element follows its tuples. The xmllint program must
 * be on the path.
 */
#include "support/pidf_schema.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "peers/temp_dir.h"

namespace presence_test {
namespace {

// The PIDF schema of RFC 3863, less the xml:lang attribute of notes.
const char* kPidfSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema targetNamespace="urn:ietf:params:xml:ns:pidf" xmlns:tns="urn:ietf:params:xml:ns:pidf"
    xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified" attributeFormDefault="unqualified">
  <xs:element name="presence" type="tns:presence"/>
  <xs:complexType name="presence">
    <xs:sequence>
      <xs:element name="tuple" type="tns:tuple" minOccurs="0" maxOccurs="unbounded"/>
      <xs:element name="note" type="tns:note" minOccurs="0" maxOccurs="unbounded"/>
      <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
    <xs:attribute name="entity" type="xs:anyURI" use="required"/>
  </xs:complexType>
  <xs:complexType name="tuple">
    <xs:sequence>
      <xs:element name="status" type="tns:status"/>
      <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
      <xs:element name="contact" type="tns:contact" minOccurs="0"/>
      <xs:element name="note" type="tns:note" minOccurs="0" maxOccurs="unbounded"/>
      <xs:element name="timestamp" type="xs:dateTime" minOccurs="0"/>
    </xs:sequence>
    <xs:attribute name="id" type="xs:ID" use="required"/>
  </xs:complexType>
  <xs:complexType name="status">
    <xs:sequence>
      <xs:element name="basic" type="tns:basic" minOccurs="0"/>
      <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
  </xs:complexType>
  <xs:simpleType name="basic">
    <xs:restriction base="xs:string">
      <xs:enumeration value="open"/>
      <xs:enumeration value="closed"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:complexType name="contact">
    <xs:simpleContent>
      <xs:extension base="xs:anyURI">
        <xs:attribute name="priority" type="tns:qvalue"/>
      </xs:extension>
    </xs:simpleContent>
  </xs:complexType>
  <xs:complexType name="note">
    <xs:simpleContent>
      <xs:extension base="xs:string"/>
    </xs:simpleContent>
  </xs:complexType>
  <xs:simpleType name="qvalue">
    <xs:restriction base="xs:decimal">
      <xs:pattern value="0(.[0-9]{0,3})?"/>
      <xs:pattern value="1(.0{0,3})?"/>
    </xs:restriction>
  </xs:simpleType>
</xs:schema>
)";

void write_file(const std::filesystem::path& path, const std::string& text) {
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // xmllint opens it. Binary mode keeps the line ends of the document as they are.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

::testing::AssertionResult valid_pidf(const std::string& document) {
  // Declared first so that the directory object lives until the log has been read at the end.
  peers::TempDir dir("tvx-pidf-");
  write_file(dir.path() / "pidf.xsd", kPidfSchema);
  write_file(dir.path() / "document.xml", document);
  std::string command = "xmllint --noout --schema '" + (dir.path() / "pidf.xsd").string() + "' '" +
                        (dir.path() / "document.xml").string() + "' > '" + (dir.path() / "lint.log").string() +
                        "' 2>&1";
  // Zero means both well-formed and valid. A document with the basic value "away" parses but
  // breaks the enumeration, so it takes the failure path below, as does a shell that cannot find
  // xmllint. Standard error goes to the log as well, so the reason can be shown in each case.
  if (std::system(command.c_str()) == 0) return ::testing::AssertionSuccess();
  std::ifstream log(dir.path() / "lint.log");
  // The stream iterators take the log whole, with its spaces and line ends, and the empty braces
  // stand for the end of the stream. The document follows so that line numbers in the messages can
  // be looked up.
  return ::testing::AssertionFailure() << std::string(std::istreambuf_iterator<char>(log), {}) << document;
}

}  // namespace presence_test

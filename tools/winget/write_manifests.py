#!/usr/bin/python3
"""Writes the winget manifest set of a built setup: the version, installer and default-locale
files (manifest schema 1.6.0) that a package repository takes.

  write_manifests.py SOURCE_DIR SETUP_EXE OUT_DIR

The names, version, web address and description are read from the data files the programs
are built from (src/base/product.txt, src/base/shared_texts.txt), never written twice.
VELMORA_INSTALLER_URL gives the address the setup is published at; by default it lies on the
product's site, in a folder of its version.
"""
import hashlib
import json
import os
import re
import sys

MANIFEST_VERSION = "1.6.0"
LOCALE = "fr-FR"
SETUP_NAME = "Velmora-Setup.exe"
SILENT = "--silencieux"


def constants(path):
    """The "name = value" lines of one of the build's data files, as a dict."""
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, sep, value = line.partition(" = ")
            if not sep:
                sys.exit("%s: not a \"name = value\" line: %s" % (path, line))
            values[name] = value
    return values


def product(source_dir):
    base = os.path.join(source_dir, "src", "base")
    facts = constants(os.path.join(base, "product.txt"))
    texts = constants(os.path.join(base, "shared_texts.txt"))
    try:
        return {
            "name": facts["kDisplayName"],
            "publisher": facts["kPublisher"],
            "version": facts["kDisplayVersion"],
            "web": facts["kWebAddress"],
            "description": texts["kShortcutDescription"],
        }
    except KeyError as missing:
        sys.exit("the build's data files hold no %s" % missing)


def default_installer_url(web, version):
    return "%s/download/%s/%s" % (web.rstrip("/"), version, SETUP_NAME)


def identifier(facts):
    return "%s.%s" % (re.sub(r"\W", "", facts["publisher"]), re.sub(r"\W", "", facts["name"]))


def yaml_lines(value, indent=""):
    """A mapping or list of strings, lists and mappings as YAML; strings in double quotes
    (JSON's escapes are YAML's), so that a colon or a version is never read as anything else."""
    lines = []
    if isinstance(value, dict):
        for key, item in value.items():
            if isinstance(item, (dict, list)):
                lines.append("%s%s:" % (indent, key))
                lines.extend(yaml_lines(item, indent + "  "))
            else:
                lines.append("%s%s: %s" % (indent, key, json.dumps(item, ensure_ascii=False)))
    else:
        for item in value:
            if isinstance(item, dict):
                inner = yaml_lines(item, indent + "  ")
                lines.append(indent + "- " + inner[0][len(indent) + 2:])
                lines.extend(inner[1:])
            else:
                lines.append("%s- %s" % (indent, json.dumps(item, ensure_ascii=False)))
    return lines


def write(path, kind, body):
    text = "# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json\n" % (
        kind, MANIFEST_VERSION)
    text += "\n".join(yaml_lines(body)) + "\n"
    with open(path + ".tmp", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main(source_dir, setup, out_dir):
    facts = product(source_dir)
    package = identifier(facts)
    with open(setup, "rb") as f:
        sha256 = hashlib.sha256(f.read()).hexdigest().upper()
    url = os.environ.get("VELMORA_INSTALLER_URL") or default_installer_url(facts["web"], facts["version"])
    head = {"PackageIdentifier": package, "PackageVersion": facts["version"]}
    tail = {"ManifestVersion": MANIFEST_VERSION}

    os.makedirs(out_dir, exist_ok=True)
    for old in os.listdir(out_dir):
        if old.endswith(".yaml"):
            os.remove(os.path.join(out_dir, old))
    write(os.path.join(out_dir, package + ".yaml"), "version", {
        **head, "DefaultLocale": LOCALE, "ManifestType": "version", **tail})
    write(os.path.join(out_dir, package + ".installer.yaml"), "installer", {
        **head,
        "InstallerLocale": LOCALE,
        "Platform": ["Windows.Desktop"],
        "MinimumOSVersion": "10.0.0.0",
        "InstallerType": "exe",
        "Scope": "user",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"Silent": SILENT, "SilentWithProgress": SILENT},
        # The install folder and the logging are the setup's own: no switch sets them.
        "UnsupportedArguments": ["log", "location"],
        # The setup updates in place: a newer one runs over the installed one.
        "UpgradeBehavior": "install",
        # The uninstall key's name under HKCU\...\Uninstall.
        "ProductCode": facts["name"],
        "AppsAndFeaturesEntries": [{
            "DisplayName": facts["name"],
            "Publisher": facts["publisher"],
            "DisplayVersion": facts["version"],
            "ProductCode": facts["name"],
        }],
        "Installers": [{"Architecture": "x64", "InstallerUrl": url, "InstallerSha256": sha256}],
        "ManifestType": "installer", **tail})
    write(os.path.join(out_dir, "%s.locale.%s.yaml" % (package, LOCALE)), "defaultLocale", {
        **head,
        "PackageLocale": LOCALE,
        "Publisher": facts["publisher"],
        "PublisherUrl": facts["web"],
        "PackageName": facts["name"],
        "PackageUrl": facts["web"],
        "License": "Proprietary",
        "ShortDescription": facts["description"],
        "ManifestType": "defaultLocale", **tail})


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])

"""The winget manifests the build writes agree with the setup they describe: its hash, its
version block, and the registration a silent installation really writes (read back from the
test key under Wine). Read with an independent YAML parser."""
import glob
import hashlib
import os
import unittest
from urllib.parse import urlsplit

import pefile
import yaml

import winetest as wt

WINGET = os.path.join(wt.BUILD, "winget")
SILENT = "--silencieux"


def version_strings(path):
    pe = pefile.PE(path)
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    pe.close()
    return strings


class WingetManifestTest(wt.E2ETest):
    @classmethod
    def setUpClass(cls):
        cls.manifests = {}
        for path in sorted(glob.glob(os.path.join(WINGET, "*.yaml"))):
            with open(path, encoding="utf-8") as f:
                manifest = yaml.safe_load(f)
            cls.manifests[manifest["ManifestType"]] = (os.path.basename(path), manifest)

    def part(self, kind):
        return self.manifests[kind][1]

    def test_one_version_installer_and_default_locale_manifest_of_one_package(self):
        self.assertEqual(sorted(self.manifests), ["defaultLocale", "installer", "version"])
        self.assertEqual(len(glob.glob(os.path.join(WINGET, "*"))), 3)
        version = self.part("version")
        package = version["PackageIdentifier"]
        expected_names = {"version": package + ".yaml", "installer": package + ".installer.yaml",
                          "defaultLocale": "%s.locale.%s.yaml" % (package, version["DefaultLocale"])}
        for kind, (name, manifest) in self.manifests.items():
            with self.subTest(kind=kind):
                self.assertEqual(name, expected_names[kind])
                self.assertEqual(manifest["PackageIdentifier"], package)
                self.assertEqual(manifest["PackageVersion"], version["PackageVersion"])
                major, minor = (int(n) for n in manifest["ManifestVersion"].split(".")[:2])
                self.assertGreaterEqual((major, minor), (1, 6))
        self.assertEqual(self.part("defaultLocale")["PackageLocale"], version["DefaultLocale"])
        for field in ("Publisher", "PackageName", "License", "ShortDescription"):
            self.assertTrue(self.part("defaultLocale").get(field), field)

    def test_the_installer_is_the_built_setup_run_silently_for_the_user(self):
        installer = self.part("installer")
        self.assertEqual(installer["InstallerType"], "exe")
        self.assertEqual(installer["Scope"], "user")
        self.assertEqual(installer["InstallerSwitches"], {"Silent": SILENT, "SilentWithProgress": SILENT})
        (entry,) = installer["Installers"]
        with open(wt.SETUP, "rb") as f:
            self.assertEqual(entry["InstallerSha256"], hashlib.sha256(f.read()).hexdigest().upper())
        url = urlsplit(entry["InstallerUrl"])
        self.assertEqual(url.scheme, "https")
        self.assertTrue(url.path.endswith("/Velmora-Setup.exe"), url.path)
        wanted = os.environ.get("VELMORA_INSTALLER_URL")
        if wanted:
            self.assertEqual(entry["InstallerUrl"], wanted)
        else:
            # On the product's own site, in a folder of this version.
            site = urlsplit(self.part("defaultLocale")["PackageUrl"])
            self.assertEqual(url.netloc, site.netloc)
            self.assertIn("/" + installer["PackageVersion"] + "/", url.path)

    def test_names_agree_with_the_version_block(self):
        strings = version_strings(wt.SETUP)
        locale = self.part("defaultLocale")
        self.assertEqual(locale["PackageName"], strings["ProductName"])
        self.assertEqual(locale["Publisher"], strings["CompanyName"])
        self.assertEqual(strings["OriginalFilename"], os.path.basename(wt.SETUP))

    def test_the_registration_written_by_a_silent_installation_is_the_one_described(self):
        installer = self.part("installer")
        locale = self.part("defaultLocale")
        status, err, _ = self.root.run(wt.SETUP, installer["InstallerSwitches"]["Silent"])
        self.assertEqual((status, err), (0, ""))
        values = {name: data for name, (_, data) in wt.reg_values().items()}
        key_name = wt.PRODUCT_KEY.rsplit("\\", 1)[1]
        self.assertEqual(wt.REAL_KEY.rsplit("\\", 1)[1], key_name)
        (entry,) = installer["AppsAndFeaturesEntries"]
        self.assertEqual(entry, {"DisplayName": values["DisplayName"], "Publisher": values["Publisher"],
                                 "DisplayVersion": values["DisplayVersion"], "ProductCode": key_name})
        self.assertEqual(installer["ProductCode"], key_name)
        self.assertEqual(installer["PackageVersion"], values["DisplayVersion"])
        self.assertEqual(locale["PackageName"], values["DisplayName"])
        self.assertEqual(locale["Publisher"], values["Publisher"])
        self.assertEqual(locale["PackageUrl"], values["URLInfoAbout"])
        # What a package manager runs to remove it takes the same silent switch, and works.
        self.assertTrue(values["QuietUninstallString"].endswith('" ' + SILENT), values["QuietUninstallString"])
        status, err, _ = self.root.run(os.path.join(self.root.install, wt.UNINSTALLER_NAME), SILENT)
        self.assertEqual((status, err), (0, ""))
        self.assertIsNone(wt.reg_values())


if __name__ == "__main__":
    unittest.main()

// SPDX-License-Identifier: MIT
// A host in C#: calls the library through P/Invoke over a few cases, in a scratch directory of
// its own: a language boundary can break the passing of the arguments and the calling
// convention, not the answers, which the library's suites prove. Prints one line per case; exits 1 when any result differs from the one expected.
// On Linux it runs beside csharp_host.exe.config, which maps "filecrc" to libfilecrc.so.1.
using System;
using System.IO;
using System.Runtime.InteropServices;

static class FileCrc {
  [DllImport("filecrc", CharSet = CharSet.Unicode, CallingConvention = CallingConvention.Cdecl)]
  public static extern int CheckFileCRC_VC(string first, string second);

  // The same function with the default CharSet, which passes narrow strings.
  [DllImport("filecrc", EntryPoint = "CheckFileCRC_VC", CallingConvention = CallingConvention.Cdecl)]
  public static extern int CheckNarrow(string first, string second);
}

static class CSharpHost {
  const string NonBmp = "\U0001F600-\U0001D11E.bin";

  static void MakeFiles(string root) {
    byte[] text = System.Text.Encoding.ASCII.GetBytes("The quick brown fox jumps over the lazy dog\n");
    foreach (string name in new[] {"same.bin", "same-copy.bin", NonBmp})
      File.WriteAllBytes(Path.Combine(root, name), text);
    byte[] other = (byte[])text.Clone();
    other[16] = (byte)'c';
    File.WriteAllBytes(Path.Combine(root, "different.bin"), other);
  }

  static int Main() {
    string root = Path.Combine(Path.GetTempPath(), "filecrc-csharp-host-" + Guid.NewGuid());
    Directory.CreateDirectory(root);
    int passed = 0, failed = 0;
    try {
      MakeFiles(root);
      var cases = new[] {
        new {Name = "same", First = "same.bin", Second = "same-copy.bin", Expected = 1},
        new {Name = "different", First = "same.bin", Second = "different.bin", Expected = -1},
        new {Name = "first missing", First = "absent.bin", Second = "same.bin", Expected = -2},
        new {Name = "second missing", First = "same.bin", Second = "absent.bin", Expected = -3},
        new {Name = "non-BMP name", First = NonBmp, Second = "same.bin", Expected = 1},
      };
      foreach (var c in cases) {
        int got = FileCrc.CheckFileCRC_VC(Path.Combine(root, c.First), Path.Combine(root, c.Second));
        Report(c.Name, c.Expected, got, ref passed, ref failed);
      }
      int narrow = FileCrc.CheckNarrow(Path.Combine(root, "same.bin"),
                                       Path.Combine(root, "same-copy.bin"));
      Report("same, with the default CharSet", -2, narrow, ref passed, ref failed);
    } finally {
      Directory.Delete(root, true);
    }
    Console.WriteLine("{0} passed, {1} failed", passed, failed);
    return failed == 0 ? 0 : 1;
  }

  static void Report(string name, int expected, int got, ref int passed, ref int failed) {
    bool ok = got == expected;
    if (ok) ++passed; else ++failed;
    Console.WriteLine("{0} {1}: expected {2}, got {3}", ok ? "ok  " : "FAIL", name, expected, got);
  }
}

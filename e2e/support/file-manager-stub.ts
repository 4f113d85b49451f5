// A stand-in file manager on the test's session bus: it owns org.freedesktop.FileManager1 and
// writes every URI it is asked to show to a file, one per line.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const STUB_SOURCE = String.raw`
#include <gio/gio.h>
#include <stdio.h>

static const char* out_path;

static void call(GDBusConnection* c, const gchar* sender, const gchar* path, const gchar* iface,
                 const gchar* method, GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  GVariantIter* uris = NULL;
  const gchar* startup = NULL;
  g_variant_get(params, "(as&s)", &uris, &startup);
  FILE* f = fopen(out_path, "a");
  const gchar* uri = NULL;
  while (g_variant_iter_next(uris, "&s", &uri)) if (f) fprintf(f, "%s\n", uri);
  if (f) fclose(f);
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(inv, NULL);
}

static void acquired(GDBusConnection* c, const gchar* name, gpointer data) {
  FILE* f = fopen((const char*)data, "w");
  if (f) fclose(f);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  out_path = argv[1];
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) return 3;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
      "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>", NULL);
  static const GDBusInterfaceVTable vtable = {call, NULL, NULL, {0}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, NULL,
                                    NULL, NULL);
  g_bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_REPLACE, acquired,
                               NULL, argv[2], NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
`;

export interface FileManagerStub {
  /** The URIs shown so far. */
  shown(): string[];
  stop(): void;
}

export async function startFileManagerStub(): Promise<FileManagerStub> {
  const dir = mkdtempSync(join(tmpdir(), 'pelmar-e2e-fm-'));
  writeFileSync(join(dir, 'stub.c'), STUB_SOURCE);
  const tool = join(dir, 'stub');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gio-2.0'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-O1', '-o', tool, join(dir, 'stub.c'), ...flags]);
  const out = join(dir, 'shown.txt');
  const ready = join(dir, 'ready');
  const child: ChildProcess = spawn(tool, [out, ready], { stdio: 'ignore' });
  for (let i = 0; i < 100 && !existsSync(ready); i++) await new Promise((r) => setTimeout(r, 50));
  if (!existsSync(ready)) {
    child.kill();
    throw new Error('The file manager stand-in did not take its bus name.');
  }
  return {
    shown: () =>
      existsSync(out)
        ? readFileSync(out, 'utf8')
            .split('\n')
            .filter((l) => l !== '')
        : [],
    stop: () => {
      child.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

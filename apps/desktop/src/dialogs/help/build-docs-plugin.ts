// Vite plugin of the editor: the build information and the third-party notices, both fixed when
// the program is built. The notices come from the lock file, the shipped packages' licence files
// and Debian's copyright files of the native libraries, never from a hand-kept list.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';

const BUILD_INFO = 'virtual:pelmar-build-info';
const NOTICES = 'virtual:pelmar-notices';
const resolved = (id: string) => `\0${id}`;

// The native libraries the host links, by their Debian packages (the first one present is read).
const NATIVE: ReadonlyArray<[string, string[]]> = [
  ['GTK 3', ['libgtk-3-0t64', 'libgtk-3-0']],
  ['WebKitGTK 4.1', ['libwebkit2gtk-4.1-0']],
  ['Asio', ['libasio-dev']],
  ['libcurl', ['libcurl4t64', 'libcurl4', 'libcurl4-openssl-dev']],
  ['nlohmann-json', ['nlohmann-json3-dev']],
  ['libzip', ['libzip5', 'libzip4t64', 'libzip4']],
  ['zlib', ['zlib1g']],
  ['OpenSSL', ['libssl3t64', 'libssl3']],
  ['libsecret', ['libsecret-1-0']],
  ['fontconfig', ['libfontconfig1', 'libfontconfig1-dev']],
  ['brotli', ['libbrotli1']],
];
const LICENCE_FILE = /^(licen[cs]e|copying|notice|ofl)(\.|-|$)/i;

interface LockEntry {
  version?: string;
  license?: string;
  dependencies?: Record<string, string>;
  optionalDependencies?: Record<string, string>;
  link?: boolean;
  resolved?: string;
}

function buildInfo(root: string) {
  const pkg = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8')) as { version?: string };
  const now = new Date(process.env.SOURCE_DATE_EPOCH ? Number(process.env.SOURCE_DATE_EPOCH) * 1000 : Date.now());
  const two = (n: number) => String(n).padStart(2, '0');
  const date = `${now.getUTCFullYear()}-${two(now.getUTCMonth() + 1)}-${two(now.getUTCDate())}`;
  const buildNumber = `${date.replace(/-/g, '')}${two(now.getUTCHours())}${two(now.getUTCMinutes())}`;
  let commit: string | undefined;
  try {
    commit = execFileSync('git', ['rev-parse', 'HEAD'], {
      cwd: root,
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).trim();
  } catch {
    commit = undefined;
  }
  return {
    version: pkg.version,
    channel: process.env.PELMAR_CHANNEL === 'early-access' ? 'early-access' : 'development',
    buildDate: date,
    buildNumber,
    commit,
    platform: `linux-${process.arch === 'arm64' ? 'arm64' : 'x64'}`,
  };
}

/**
 * The packages the page ships: the runtime dependencies of the workspace root and the editor
 * (with our own packages' ones), followed through the lock file.
 */
export function shippedPackages(
  repo: string,
  starts: readonly string[],
): Array<{ name: string; version: string; license: string; dir: string }> {
  const lock = JSON.parse(readFileSync(join(repo, 'package-lock.json'), 'utf8')) as {
    packages: Record<string, LockEntry>;
  };
  const entries = lock.packages;
  const seen = new Map<string, { name: string; version: string; license: string; dir: string }>();
  const queue: Array<[string, string]> = starts.flatMap((start) =>
    Object.keys(entries[start]?.dependencies ?? {}).map((n): [string, string] => [n, start]),
  );
  while (queue.length > 0) {
    const [name, from] = queue.shift()!;
    // Node's lookup: the nearest node_modules folder up from the requiring package.
    let key: string | undefined;
    let base = from;
    for (;;) {
      const candidate = base ? `${base}/node_modules/${name}` : `node_modules/${name}`;
      if (entries[candidate]) {
        key = candidate;
        break;
      }
      if (!base) break;
      const cut = base.lastIndexOf('/node_modules/');
      base = cut >= 0 ? base.slice(0, cut) : '';
    }
    if (!key || seen.has(key)) continue;
    let entry = entries[key]!;
    let at = key;
    if (entry.link && entry.resolved) {
      at = entry.resolved;
      entry = entries[at] ?? entry;
      if (seen.has(at)) continue;
      seen.set(at, { name: '', version: '', license: '', dir: '' });
    } else {
      seen.set(key, {
        name,
        version: entry.version ?? '',
        license: entry.license ?? 'see licence text',
        dir: join(repo, key),
      });
    }
    for (const dep of Object.keys({ ...entry.dependencies, ...entry.optionalDependencies })) queue.push([dep, at]);
  }
  return [...seen.values()].filter((p) => p.name !== '').sort((a, b) => a.name.localeCompare(b.name));
}

function licenceText(dir: string): string | undefined {
  if (!existsSync(dir)) return undefined;
  const file = readdirSync(dir).find((f) => LICENCE_FILE.test(f));
  return file ? readFileSync(join(dir, file), 'utf8').trim() : undefined;
}

function notices(repo: string): string {
  const parts: string[] = [
    'Third-party notices',
    '',
    'Pelmar ships the open-source packages, fonts and libraries below. Each entry gives its name, version and licence, followed by the licence text it is distributed with.',
  ];
  for (const p of shippedPackages(repo, ['', 'apps/desktop'])) {
    parts.push('', '='.repeat(72), `${p.name} ${p.version} (${p.license})`, '='.repeat(72));
    parts.push(licenceText(p.dir) ?? `Licence: ${p.license}. The package ships no separate licence file.`);
  }
  for (const [name, debs] of NATIVE) {
    const deb = debs.find((d) => existsSync(`/usr/share/doc/${d}/copyright`));
    parts.push('', '='.repeat(72), `${name} (native library${deb ? `, Debian package ${deb}` : ''})`, '='.repeat(72));
    parts.push(
      deb
        ? readFileSync(`/usr/share/doc/${deb}/copyright`, 'utf8').trim()
        : 'Copyright file not found on the build machine.',
    );
  }
  return parts.join('\n');
}

export function buildDocsPlugin(appRoot: string, repoRoot: string): Plugin {
  // One reading per build, so the page and the written build-info.json name the same day.
  let info: ReturnType<typeof buildInfo> | undefined;
  const current = () => (info ??= buildInfo(appRoot));
  return {
    name: 'pelmar-build-docs',
    buildStart() {
      info = undefined;
    },
    resolveId(id) {
      return id === BUILD_INFO || id === NOTICES ? resolved(id) : undefined;
    },
    load(id) {
      if (id === resolved(BUILD_INFO)) return `export default ${JSON.stringify(current())};`;
      if (id === resolved(NOTICES)) return `export default ${JSON.stringify(notices(repoRoot))};`;
      return undefined;
    },
    // The native build reads its build date from here, so the host's mail draft matches the page's.
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: 'build-info.json',
        source: JSON.stringify({ buildDate: current().buildDate }),
      });
    },
  };
}

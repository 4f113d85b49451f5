// The package facts every published-package importer records: source and tracking.
import type { Omission } from '@dunmarrow/zoz';
import type { PackageReader } from '../package/reader.js';
import type { DetectionResult } from './detector.js';
import { DEFAULT_DETECTOR_CONFIG } from './tables.js';
import { attributeOf, decodeXmlReferences, elements, firstElementText, openingTags, scanTags } from './textscan.js';

export interface ManifestItemFact {
  identifier: string;
  identifierRef?: string;
  title?: string;
  launchHref?: string;
  scormType?: string;
}

export interface PublishedSourceFacts {
  source: { format: string; artifact: string; generator?: string; applicationVersion?: string };
  tracking?: {
    packaging?: string;
    manifest?: {
      organizationId?: string;
      organizationTitle?: string;
      schemaVersion?: string;
      items?: ManifestItemFact[];
    };
  };
  omissions: Omission[];
}

type Finding = { path?: string; reason: string; aspect?: string; message: string };

const MANIFESTS = ['imsmanifest.xml', 'tincan.xml', 'cmi5.xml'];

function omission(f: Finding): Omission {
  const out: Record<string, unknown> = {};
  if (f.path !== undefined) out.path = f.path;
  out.reason = f.reason;
  if (f.aspect) out.aspect = f.aspect;
  out.message = f.message;
  return out as unknown as Omission;
}

export async function readPublishedSourceFacts(
  detection: DetectionResult,
  view: PackageReader,
  options: { maxScanBytes?: number } = {},
): Promise<PublishedSourceFacts> {
  const cap = options.maxScanBytes ?? DEFAULT_DETECTOR_CONFIG.maxScanBytes;
  const findings: Finding[] = [];
  const read = async (path: string): Promise<string> => {
    try {
      const stat = await view.stat(path);
      if (!stat) return '';
      if (stat.sizeBytes > cap) {
        findings.push({
          reason: 'unverified',
          ...(path === 'imsmanifest.xml' ? { aspect: 'tracking' } : {}),
          message: `${path} is ${stat.sizeBytes} bytes, larger than the ${cap}-byte read cap; facts read from it may be incomplete.`,
        });
      }
      return await view.readText(path, cap);
    } catch (error) {
      findings.push({
        reason: 'unverified',
        message: `${path} could not be read (${error instanceof Error ? error.message : String(error)}); no facts were taken from it.`,
      });
      return '';
    }
  };
  const present: string[] = [];
  for (const name of MANIFESTS) if (await view.exists(name).catch(() => false)) present.push(name);

  const pkg = detection.packagingDetection;
  let artifact = pkg.isPackaged ? 'publishedPackage' : 'webExport';
  if (pkg.packaging === 'unknown' && !pkg.isPackaged) {
    artifact = present.length ? 'publishedPackage' : 'webExport';
    findings.push({
      path: '/source/artifact',
      reason: 'ambiguous',
      message: `No packaging was detected; source.artifact '${artifact}' is read from the file list (${present.length ? 'a packaging manifest is present' : 'no packaging manifest'}), not detected.`,
    });
  }
  const source: PublishedSourceFacts['source'] = { format: 'other', artifact };
  switch (detection.detectedTool) {
    case 'articulate_storyline': {
      source.format = 'storyline';
      const app = openingTags(await read('meta.xml'), 'application')[0];
      const name = app ? attributeOf(app.tag, 'name')?.trim() : undefined;
      const version = app ? attributeOf(app.tag, 'version')?.trim() : undefined;
      if (name) source.generator = name;
      if (version) source.applicationVersion = version;
      break;
    }
    case 'adobe_captivate':
      await captivateEdition(view, read, source, findings);
      break;
    case 'articulate_rise':
      source.format = 'rise';
      break;
    case 'generic_scorm':
      source.format =
        pkg.packaging === 'scorm_1.2' || pkg.packaging === 'scorm_2004' || pkg.runtimeType === 'scorm'
          ? 'scormPackage'
          : pkg.packaging === 'xapi'
            ? 'xapiPackage'
            : pkg.packaging === 'cmi5'
              ? 'cmi5Package'
              : 'other';
      break;
    default: {
      const top = detection.candidates[0];
      findings.push({
        path: '/source/format',
        reason: 'ambiguous',
        message: top
          ? `No authoring-tool signature cleared the detector threshold (best: ${top.signatureId} at ${top.confidence.toFixed(2)}); source.format is 'other'.`
          : "No authoring-tool signature fired; source.format is 'other'.",
      });
    }
  }

  const manifestText = present.includes('imsmanifest.xml') ? await read('imsmanifest.xml') : '';
  const manifest = manifestText ? manifestFacts(manifestText) : null;
  const tracking: NonNullable<PublishedSourceFacts['tracking']> = {};
  const packaging = trackingPackaging(pkg.packaging, manifest?.schemaVersion);
  if (packaging) tracking.packaging = packaging;
  if (manifest?.record && Object.keys(manifest.record).length) tracking.manifest = manifest.record;
  const hasFacts = () => Object.keys(tracking).length > 0;
  const manifestPath = tracking.manifest ? '/tracking/manifest' : undefined;
  const itemsPath = tracking.manifest?.items?.length ? '/tracking/manifest/items' : undefined;
  for (const note of manifest?.notes ?? []) {
    const path = note.kind === 'items' ? itemsPath : manifestPath;
    findings.push({ ...(path ? { path } : {}), reason: note.reason, aspect: note.aspect, message: note.message });
  }
  if (!packaging) {
    let message: string;
    if (present.includes('imsmanifest.xml') && !manifestText.trim())
      message = 'imsmanifest.xml is present but empty or unreadable; tracking.packaging is left unset.';
    else if (manifest && !manifest.schemaVersion)
      message = 'imsmanifest.xml is present but its schemaversion is missing; tracking.packaging is left unset.';
    else if (manifest && pkg.packaging === 'unknown' && detection.launchFile)
      message = `imsmanifest.xml is present but its schemaversion "${manifest.schemaVersion}" was not recognised; tracking.packaging is left unset.`;
    else if (present.length)
      message = `${present.join(' and ')} present but no launchable file was found, so packaging was not detected; tracking.packaging is left unset.`;
    else message = 'No packaging manifest or launchable file was found; tracking.packaging is left unset.';
    findings.push({ ...(hasFacts() ? { path: '/tracking' } : {}), reason: 'ambiguous', aspect: 'tracking', message });
  }
  for (const file of ['tincan.xml', 'cmi5.xml']) {
    if (!present.includes(file)) continue;
    findings.push({
      ...(hasFacts() ? { path: '/tracking' } : {}),
      reason: 'unmapped',
      aspect: 'tracking',
      message: `${file} is present but not read; its launch and activity facts are not recorded in tracking.xapi.`,
    });
  }
  const result: PublishedSourceFacts = { source, omissions: findings.map(omission) };
  if (hasFacts()) result.tracking = tracking;
  return result;
}

function trackingPackaging(packaging: string, schemaVersion: string | undefined): string | undefined {
  switch (packaging) {
    case 'scorm_2004': {
      const edition = /([234])(?:nd|rd|th)\s+edition/i.exec(schemaVersion ?? '')?.[1];
      return edition ? `scorm2004_${edition}` : 'scorm2004';
    }
    case 'scorm_1.2':
      return 'scorm12';
    case 'xapi':
      return 'xapi';
    case 'cmi5':
      return 'cmi5';
    case 'aicc':
      return 'aicc';
    case 'none':
      return 'web';
    default:
      return undefined;
  }
}

async function captivateEdition(
  view: PackageReader,
  read: (path: string) => Promise<string>,
  source: PublishedSourceFacts['source'],
  findings: Finding[],
): Promise<void> {
  const text = await read('project.txt');
  let generator: string | undefined;
  let version: string | undefined;
  try {
    const meta = (JSON.parse(text) as { metadata?: Record<string, unknown> }).metadata;
    if (typeof meta?.generator === 'string') generator = meta.generator;
    if (typeof meta?.generatorVersion === 'string') version = meta.generatorVersion;
  } catch {
    const at = text.indexOf('"metadata"');
    const rest = at < 0 ? '' : text.slice(at);
    if (/^"metadata"\s*:\s*\{/.test(rest)) {
      generator = /"generator"\s*:\s*"([^"]*)"/.exec(rest)?.[1];
      version = /"generatorVersion"\s*:\s*"([^"]*)"/.exec(rest)?.[1];
    }
  }
  const project = await view.exists('assets/js/project.js').catch(() => false);
  const cpm = await view.exists('assets/js/CPM.js').catch(() => false);
  const major = /^\d+/.exec((version ?? '').trim())?.[0];
  source.format =
    project && (major === undefined || Number(major) >= 12 || !cpm) ? 'captivateModern' : 'captivateClassic';
  if (!project && !cpm) {
    findings.push({
      path: '/source/format',
      reason: 'ambiguous',
      message: `Neither assets/js/project.js nor assets/js/CPM.js is present, so the Captivate edition cannot be read from the package layout; 'captivateClassic' is the isNewer rule's result when project.js is absent (${
        version ? `generatorVersion "${version}" was not consulted` : 'generatorVersion is absent'
      }).`,
    });
  }
  if (generator) source.generator = generator;
  if (version) source.applicationVersion = version;
}

interface ManifestNote {
  kind: 'manifest' | 'items';
  reason: string;
  aspect: string;
  message: string;
}

function manifestFacts(text: string): {
  schemaVersion?: string;
  record: NonNullable<NonNullable<PublishedSourceFacts['tracking']>['manifest']>;
  notes: ManifestNote[];
} {
  const notes: ManifestNote[] = [];
  const record: NonNullable<NonNullable<PublishedSourceFacts['tracking']>['manifest']> = {};
  const schemaVersion = firstElementText(text, 'schemaversion');
  if (schemaVersion) record.schemaVersion = schemaVersion;

  const organizations = elements(text, 'organization');
  const first = organizations[0];
  if (first) {
    const id = attributeOf(first.tag, 'identifier');
    if (id) record.organizationId = id;
    const beforeItem = first.content.split(/<(?:[\w.-]+:)?item[\s/>]/i)[0] ?? '';
    const title = firstElementText(beforeItem, 'title');
    if (title) record.organizationTitle = decodeXmlReferences(title);
  }

  const resources = new Map<string, { href?: string; scormType?: string }>();
  for (const { tag } of openingTags(text, 'resource')) {
    const identifier = attributeOf(tag, 'identifier');
    const href = attributeOf(tag, 'href');
    const type = attributeOf(tag, 'scormtype')?.toLowerCase();
    if (!identifier) {
      if (href) {
        notes.push({
          kind: 'manifest',
          reason: 'invalidSource',
          aspect: 'tracking',
          message: `imsmanifest.xml resource "${href}" has no identifier, so it is not recorded as a manifest item.`,
        });
      }
      continue;
    }
    const entry: { href?: string; scormType?: string } = {};
    if (href) entry.href = href;
    if (type === 'sco' || type === 'asset') entry.scormType = type;
    if (!resources.has(identifier)) resources.set(identifier, entry);
  }

  const items: ManifestItemFact[] = [];
  let nested = 0;
  if (first) {
    // Walk item tags in order, tracking open items to count nesting.
    const tokens = scanTags(first.content, ['item', 'title']);
    let open = 0;
    for (let i = 0; i < tokens.length; i++) {
      const t = tokens[i]!;
      if (t.name !== 'item') continue;
      if (t.closing) {
        open = Math.max(0, open - 1);
        continue;
      }
      if (open > 0) nested++;
      const tag = t.tag;
      if (!tag.endsWith('/>')) open++;
      const next = tokens[i + 1];
      const after = tokens[i + 2];
      let title: string | undefined;
      if (next && !next.closing && next.name === 'title' && after && after.closing && after.name === 'title') {
        title = decodeXmlReferences(first.content.slice(next.index + next.tag.length, after.index).trim()) || undefined;
      }
      const identifier = attributeOf(tag, 'identifier');
      const ref = attributeOf(tag, 'identifierref');
      if (!identifier) {
        const what = title ? `"${title}"` : ref ? `referencing resource "${ref}"` : 'without title or identifierref';
        notes.push({
          kind: 'manifest',
          reason: 'invalidSource',
          aspect: 'tracking',
          message: `imsmanifest.xml item ${what} has no identifier, so it is not recorded as a manifest item.`,
        });
        continue;
      }
      const item: ManifestItemFact = { identifier };
      if (ref) item.identifierRef = ref;
      if (title) item.title = title;
      const resource = ref ? resources.get(ref) : undefined;
      if (resource?.href) item.launchHref = resource.href;
      if (resource?.scormType) item.scormType = resource.scormType;
      items.push(item);
    }
  }
  if (items.length === 0 && resources.size > 0) {
    for (const [identifier, r] of resources) {
      const item: ManifestItemFact = { identifier };
      if (r.href) item.launchHref = r.href;
      if (r.scormType) item.scormType = r.scormType;
      items.push(item);
    }
    notes.push({
      kind: 'items',
      reason: 'lossy',
      aspect: 'structure',
      message:
        'imsmanifest.xml declares no identified <item>; the manifest items are recorded from its resources instead.',
    });
  }
  if (items.length) record.items = items;

  const allItems = openingTags(text, 'item').length;
  const insideOrgs = organizations.reduce((n, o) => n + openingTags(o.content, 'item').length, 0);
  const outside = allItems - insideOrgs;
  const plural = (n: number) => (n === 1 ? 'element' : 'elements');
  if (outside > 0)
    notes.push(flattening(`${outside} <item> ${plural(outside)} outside any <organization> not recorded`));
  if (organizations.length > 1)
    notes.push(
      flattening(`${organizations.length} <organization> elements; only the first and its items are recorded`),
    );
  if (nested > 0)
    notes.push(
      flattening(`${nested} nested <item> ${plural(nested)} lose their nesting (recorded as siblings when identified)`),
    );
  const out: ReturnType<typeof manifestFacts> = { record, notes };
  if (schemaVersion) out.schemaVersion = schemaVersion;
  return out;
}

function flattening(note: string): ManifestNote {
  return { kind: 'items', reason: 'lossy', aspect: 'structure', message: `imsmanifest.xml: ${note}.` };
}

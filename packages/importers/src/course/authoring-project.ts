// Which project format a Storyline or Captivate project archive holds.
import { parseObjectDatabase, majorVersion, readVersionFile } from '../captivate/database.js';
import type { PackageReader } from '../package/reader.js';
import { isPackageReader } from '../package/reader.js';
import { openZipPackage } from '../package/zip.js';
import { parseXmlStrict, XML_PART_BYTES } from '../xml/parse.js';
import { InspectCourseError } from './errors.js';

const NOT_READABLE = 'The course could not be read as a supported project.';
const NEWER_TYPES = new Set([1268, 1250, 1253, 2433]);

class Refusal extends Error {}

export async function inspectAuthoringProject(
  input: Uint8Array | PackageReader,
  options: { sourceFormat?: string } = {},
): Promise<'story' | 'cpt' | 'cptx'> {
  try {
    return await inspect(input, options);
  } catch (error) {
    if (error instanceof InspectCourseError) throw error;
    if (error instanceof Refusal) throw new InspectCourseError('inspection-invalid-file', error.message);
    throw new InspectCourseError('inspection-invalid-file', NOT_READABLE);
  }
}

async function inspect(
  input: Uint8Array | PackageReader,
  options: { sourceFormat?: string },
): Promise<'story' | 'cpt' | 'cptx'> {
  let reader: PackageReader;
  if (isPackageReader(input)) reader = input;
  else {
    if (input.length === 0) throw new Refusal(NOT_READABLE);
    reader = openZipPackage(input);
  }
  const hasStory = await reader.exists('story/story.xml');
  const hasObjects = await reader.exists('objects/objects.cpo');
  if (hasStory === hasObjects) throw new Refusal('The archive does not identify one supported course format.');
  let format: 'story' | 'cpt' | 'cptx';
  if (hasStory) {
    const text = (await reader.readText('story/story.xml', XML_PART_BYTES)).trim();
    let root: string | undefined;
    try {
      root = parseXmlStrict(text).documentElement.localName;
    } catch {
      root = undefined;
    }
    if (root !== 'story') throw new Refusal('The Storyline project part is invalid.');
    format = 'story';
  } else {
    if (!(await reader.exists('info.cpi'))) throw new Refusal('The Captivate project version is missing.');
    let version: string;
    try {
      version = readVersionFile(await reader.readBytes('info.cpi', 1_048_576).catch(() => new Uint8Array()));
    } catch {
      throw new Refusal('The Captivate project version is invalid.');
    }
    const major = majorVersion(version);
    let db;
    try {
      db = parseObjectDatabase(await reader.readBytes('objects/objects.cpo', 268_435_456));
    } catch {
      throw new Refusal('The Captivate project structure is unrecognized.');
    }
    const first = db.objects.find((o) => o.id === 1);
    if (major === null || major < 1 || !first || first.type !== 4)
      throw new Refusal('The Captivate project structure is unrecognized.');
    const props = first.groups.flatMap((g) => g.properties);
    const newer =
      db.objects.some((o) => NEWER_TYPES.has(o.type)) ||
      props.some((p) => p.id === 900801 && typeof p.value === 'string') ||
      props.some((p) => p.id >= 900_000 && p.id <= 999_999);
    if (major >= 12 !== newer) throw new Refusal('The Captivate version and object family do not agree.');
    format = newer ? 'cpt' : 'cptx';
  }
  const wanted = options.sourceFormat?.trim().toLowerCase().replace(/^\./, '');
  if (wanted && wanted !== format) {
    throw new InspectCourseError(
      'inspection-format-mismatch',
      'The filename or selected source format does not match the course contents.',
    );
  }
  return format;
}

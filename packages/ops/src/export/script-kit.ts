// Writing the script kit into a folder the author chose.
import { buildScriptKit } from '../queries/script-kit';
import { utf8 } from '../project/hash';
import type { ProjectStore } from '../project/store';
import type { JsonObject } from '../json';
import { destinationInsideProject } from './destination';

export const SCRIPT_KIT_OUTSIDE_PROJECT = 'Choose a folder outside the open project for the script kit.';

/** Writes "pelmar.d.ts", "README.md" and "SKILL.md"; gives the written paths. */
export async function writeScriptKit(
  doc: JsonObject,
  destination: ProjectStore,
  source?: ProjectStore,
): Promise<string[]> {
  if (source !== undefined && (await destinationInsideProject(destination, source)))
    throw new Error(SCRIPT_KIT_OUTSIDE_PROJECT);
  const written: string[] = [];
  for (const file of buildScriptKit(doc).files) {
    await destination.writeFile(file.path, utf8(file.text));
    written.push(file.path);
  }
  return written;
}

// Folder steps of the app requests that need the host: a new course folder in the default
// projects folder, and the link check before a file of the project is sent to an assistant.
import { fs, invoke } from '../native';

/** Makes the folder (the host grants the page access to it); its full path and name. */
export async function createCourseFolderInDefaultLocation(name: string): Promise<{ path: string; name: string }> {
  const plan = await invoke('create_course_folder_in_default_location', { name });
  return { path: `${plan.parentDir.replace(/\/+$/, '')}/${plan.name}`, name: plan.name };
}

/** True when the path or any folder on the way to it, below the project root, is a link. */
export async function linkedBelow(root: string, relative: string): Promise<boolean> {
  let at = root.replace(/\/+$/, '');
  for (const segment of relative.split('/')) {
    at = `${at}/${segment}`;
    if ((await fs.stat(at)).isSymlink) return true;
  }
  return false;
}

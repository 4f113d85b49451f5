// The ChatGPT and Codex plug-in texts: the user's marketplace with the Pelmar entry merged in,
// and the plug-in's "mcp.json" pointed at the installed server.
import {
  MARKETPLACE_ENTRY,
  NO_CONNECTOR,
  PLUGIN_AUTHOR,
  PLUGIN_TEMPLATE_COMMAND,
  SERVER_NAME,
  newMarketplace,
} from './constants';
import { jsonText } from './workspace-files';

type JsonObject = Record<string, unknown>;
const isObject = (v: unknown): v is JsonObject => v !== null && typeof v === 'object' && !Array.isArray(v);

export interface MergedMarketplace {
  text: string;
  changed: boolean;
  keptPlugins: string[];
}

export function mergeMarketplace(current: string | null): MergedMarketplace {
  const blank = current === null || current.trim() === '';
  let base: JsonObject;
  if (blank) {
    base = newMarketplace();
  } else {
    let parsed: unknown;
    try {
      parsed = JSON.parse(current);
    } catch {
      throw new Error(
        'Your existing marketplace.json is not valid JSON. Pelmar left it unchanged; fix or move it, then try again.',
      );
    }
    if (!isObject(parsed))
      throw new Error('Your existing marketplace.json is not a marketplace object. Pelmar left it unchanged.');
    if ('plugins' in parsed && !Array.isArray(parsed.plugins))
      throw new Error('The "plugins" value in your marketplace.json is not a list. Pelmar left it unchanged.');
    base = { ...parsed, plugins: [...((parsed.plugins as unknown[] | undefined) ?? [])] };
    if (!('name' in base)) base.name = 'personal-plugins';
  }
  const plugins = base.plugins as unknown[];
  const at = plugins.findIndex((p) => isObject(p) && p.name === SERVER_NAME);
  const keptPlugins = plugins
    .filter((_, i) => i !== at)
    .map((p) => (isObject(p) && typeof p.name === 'string' ? p.name : '(unnamed)'));
  const entry = JSON.parse(JSON.stringify(MARKETPLACE_ENTRY)) as JsonObject;
  if (at >= 0) plugins[at] = { ...(plugins[at] as JsonObject), ...entry };
  else plugins.push(entry);
  const text = jsonText(base);
  const changed = blank || JSON.stringify(JSON.parse(current)) !== JSON.stringify(base);
  return { text, changed, keptPlugins };
}

const BREAKERS = /[\0\r\n"]/;

export function buildPluginSettings(template: string, projectsFolder: string, serverPath: string): string {
  if (projectsFolder.trim() === '' || BREAKERS.test(projectsFolder)) throw new Error('Enter a projects folder.');
  if (serverPath.trim() === '' || BREAKERS.test(serverPath)) throw new Error(NO_CONNECTOR);
  const notExpected = 'The bundled plugin template is not the expected local stdio server.';
  let parsed: unknown;
  try {
    parsed = JSON.parse(template);
  } catch {
    throw new Error(notExpected);
  }
  const servers = isObject(parsed) ? parsed.mcpServers : undefined;
  const entry = isObject(servers) ? servers[SERVER_NAME] : undefined;
  if (!isObject(entry) || entry.type !== 'stdio' || entry.command !== PLUGIN_TEMPLATE_COMMAND)
    throw new Error(notExpected);
  entry.command = serverPath;
  entry.args = ['--root', projectsFolder, '--author', PLUGIN_AUTHOR];
  return jsonText(parsed);
}

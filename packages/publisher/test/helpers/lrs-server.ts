// An LRS-like test server on 127.0.0.1: the xAPI statement and state
// resources, a cmi5 LMS's token fetch and launch data, and the package files.
// Every statement is validated with Learning Locker's xAPI validator; the
// cmi5 rules are checked per registration.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { extname } from 'node:path';
import validateStatement from '@learninglocker/xapi-validation';

export const CMI5_CATEGORY = 'https://w3id.org/xapi/cmi5/context/categories/cmi5';
export const MOVEON_CATEGORY = 'https://w3id.org/xapi/cmi5/context/categories/moveon';
export const SESSION_EXTENSION = 'https://w3id.org/xapi/cmi5/context/extensions/sessionid';
const CMI5_VERBS = new Set(['initialized', 'completed', 'passed', 'failed', 'terminated']);

/** A scripted answer for the next matching request: a status, or a dropped connection. */
export type Scripted = number | 'drop' | 'not-json';

export interface Received {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingMessage['headers'];
  body: string;
  status: number | 'drop';
}

export interface Cmi5Session {
  registration: string;
  token: string;
  sessionId: string;
  launchMode: 'Normal' | 'Browse' | 'Review';
  fetches: number;
  statements: any[];
  masteryScore?: number;
  returnURL?: string;
}

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css',
  '.json': 'application/json',
  '.xml': 'application/xml',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};

const stateKey = (q: URLSearchParams) =>
  JSON.stringify([
    q.get('activityId'),
    JSON.stringify(JSON.parse(q.get('agent') ?? 'null')),
    q.get('stateId'),
    q.get('registration'),
  ]);

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((ok, fail) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => ok(Buffer.concat(chunks).toString('utf8')));
    req.on('error', fail);
  });
}

const verbName = (s: any): string =>
  String(s?.verb?.id ?? '')
    .split('/')
    .pop() ?? '';
const categoryIds = (s: any): string[] => (s?.context?.contextActivities?.category ?? []).map((a: any) => a?.id);

export class LrsServer {
  server!: Server;
  url = '';
  files = new Map<string, string | Uint8Array>();
  /** The auth value xAPI launches must send. */
  xapiAuth = 'Basic bGVhcm5lcjpzZWNyZXQ=';
  received: Received[] = [];
  statements: any[] = [];
  /** Problems found in what the package sent: validator warnings, wrong headers, broken cmi5 rules. */
  problems: string[] = [];
  states = new Map<string, string>();
  scriptedStatements: Scripted[] = [];
  scriptedStateReads: Scripted[] = [];
  cmi5 = new Map<string, Cmi5Session>();

  async start(): Promise<this> {
    this.server = createServer((req, res) => void this.handle(req, res));
    await new Promise<void>((ok) => this.server.listen(0, '127.0.0.1', ok));
    const address = this.server.address();
    this.url = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
    return this;
  }

  async stop(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise<void>((ok) => this.server.close(() => ok()));
  }

  reset(): void {
    this.received = [];
    this.statements = [];
    this.problems = [];
    this.scriptedStatements = [];
    this.scriptedStateReads = [];
  }

  /** Registers a cmi5 launch and stores its LMS.LaunchData; answers the launch query. */
  cmi5Launch(options: {
    activityId: string;
    actor: object;
    registration: string;
    launchMode?: 'Normal' | 'Browse' | 'Review';
    masteryScore?: number;
    returnURL?: string;
    publisherId?: string;
  }): string {
    const token = `tok-${options.registration.slice(0, 8)}-${this.cmi5.size}`;
    const session: Cmi5Session = {
      registration: options.registration,
      token,
      sessionId: `session-${this.cmi5.size + 1}`,
      launchMode: options.launchMode ?? 'Normal',
      fetches: 0,
      statements: [],
    };
    if (options.masteryScore !== undefined) session.masteryScore = options.masteryScore;
    if (options.returnURL !== undefined) session.returnURL = options.returnURL;
    this.cmi5.set(options.registration, session);
    const launchData: Record<string, unknown> = {
      contextTemplate: {
        contextActivities: {
          grouping: [{ id: options.publisherId ?? 'https://lms.example/publisher/course-1', objectType: 'Activity' }],
        },
        extensions: { [SESSION_EXTENSION]: session.sessionId },
      },
      launchMode: session.launchMode,
      moveOn: 'CompletedOrPassed',
    };
    if (options.masteryScore !== undefined) launchData.masteryScore = options.masteryScore;
    if (options.returnURL !== undefined) launchData.returnURL = options.returnURL;
    const q = new URLSearchParams({
      activityId: options.activityId,
      agent: JSON.stringify(options.actor),
      stateId: 'LMS.LaunchData',
      registration: options.registration,
    });
    this.states.set(stateKey(q), JSON.stringify(launchData));
    return new URLSearchParams({
      endpoint: `${this.url}/lrs`,
      fetch: `${this.url}/lms/fetch?registration=${encodeURIComponent(options.registration)}`,
      actor: JSON.stringify(options.actor),
      activityId: options.activityId,
      registration: options.registration,
    }).toString();
  }

  /** The cmi5 rules over one session's statements, after it ended. */
  cmi5Problems(registration: string): string[] {
    const session = this.cmi5.get(registration);
    if (!session) return [`no cmi5 session ${registration}`];
    const out: string[] = [];
    const verbs = session.statements.map(verbName);
    if (session.fetches !== 1) out.push(`token fetched ${session.fetches} times`);
    if (verbs[0] !== 'initialized') out.push(`first statement is ${verbs[0]}`);
    if (verbs.at(-1) !== 'terminated') out.push(`last statement is ${verbs.at(-1)}`);
    if (verbs.filter((v) => v === 'terminated').length !== 1) out.push('terminated sent more than once');
    if (session.launchMode !== 'Normal' && verbs.some((v) => v !== 'initialized' && v !== 'terminated'))
      out.push(`${session.launchMode} mode sent ${verbs.join(', ')}`);
    for (const s of session.statements) {
      const verb = verbName(s);
      const categories = categoryIds(s);
      if (s.context?.extensions?.[SESSION_EXTENSION] !== session.sessionId) out.push(`${verb} lost the session id`);
      if (s.context?.registration !== registration) out.push(`${verb} has another registration`);
      if (!s.context?.contextActivities?.grouping?.some((a: any) => a.id === 'https://lms.example/publisher/course-1'))
        out.push(`${verb} lost the publisher grouping`);
      if (CMI5_VERBS.has(verb) !== categories.includes(CMI5_CATEGORY)) out.push(`${verb} has a wrong cmi5 category`);
      if (['completed', 'passed', 'failed'].includes(verb) !== categories.includes(MOVEON_CATEGORY))
        out.push(`${verb} has a wrong moveOn category`);
      if (typeof s.id !== 'string' || typeof s.timestamp !== 'string') out.push(`${verb} has no id or timestamp`);
      if (verb === 'terminated' && (s.result?.completion !== undefined || typeof s.result?.duration !== 'string'))
        out.push('terminated result is wrong');
      if (['completed', 'passed', 'failed'].includes(verb) && typeof s.result?.duration !== 'string')
        out.push(`${verb} has no duration`);
      if ((verb === 'passed' || verb === 'failed') && session.masteryScore !== undefined) {
        if (
          s.context?.extensions?.['https://w3id.org/xapi/cmi5/context/extensions/masteryscore'] !== session.masteryScore
        )
          out.push(`${verb} lacks the mastery score`);
        const scaled = s.result?.score?.scaled;
        if (typeof scaled === 'number' && scaled >= session.masteryScore !== (verb === 'passed'))
          out.push(`${verb} contradicts the mastery score`);
      }
    }
    return out;
  }

  private authorized(req: IncomingMessage, registration: string | null): boolean {
    const auth = req.headers.authorization;
    if (registration !== null && this.cmi5.has(registration))
      return auth === `Basic ${this.cmi5.get(registration)!.token}`;
    return auth === this.xapiAuth;
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', this.url);
    const body = await readBody(req);
    const record: Received = {
      method: req.method ?? '',
      path: url.pathname,
      query: url.searchParams,
      headers: req.headers,
      body,
      status: 200,
    };
    const answer = (status: number | 'drop', payload?: string, type = 'application/json') => {
      record.status = status;
      if (status === 'drop') {
        req.socket.destroy();
        return;
      }
      res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' }).end(payload);
    };
    if (url.pathname.startsWith('/lrs/') || url.pathname.startsWith('/lms/')) this.received.push(record);

    if (url.pathname === '/lms/redirect') {
      record.status = 302;
      res.writeHead(302, { location: `/lms/fetch${url.search}` }).end();
      return;
    }
    if (url.pathname === '/lms/fetch' && req.method === 'POST') {
      const session = this.cmi5.get(url.searchParams.get('registration') ?? '');
      if (!session) return answer(200, JSON.stringify({ 'error-code': '3', 'error-text': 'unknown launch' }));
      session.fetches++;
      // One fetch per launch: a second one is an error as the cmi5 LMS answers it.
      if (session.fetches > 1)
        return answer(200, JSON.stringify({ 'error-code': '1', 'error-text': 'already in use' }));
      return answer(200, JSON.stringify({ 'auth-token': session.token }));
    }

    if (url.pathname.startsWith('/lrs/')) {
      if (req.headers['x-experience-api-version'] !== '1.0.3')
        this.problems.push(`${req.method} ${url.pathname} without X-Experience-API-Version 1.0.3`);
      if (url.pathname === '/lrs/statements' && req.method === 'POST') {
        let statement: any;
        try {
          statement = JSON.parse(body);
        } catch {
          this.problems.push('statement body is not JSON');
          return answer(400);
        }
        const registration = statement?.context?.registration ?? null;
        if (!this.authorized(req, registration)) {
          this.problems.push(`statement ${verbName(statement)} with wrong credentials`);
          return answer(401);
        }
        const scripted = this.scriptedStatements.shift();
        if (scripted !== undefined && scripted !== 200) return answer(scripted === 'not-json' ? 400 : scripted);
        for (const warning of validateStatement(statement))
          this.problems.push(`${verbName(statement)}: ${warning.constructor.name} at ${warning.path.join('.')}`);
        this.statements.push(statement);
        this.cmi5.get(registration)?.statements.push(statement);
        return answer(200, JSON.stringify([statement.id ?? 'x']));
      }
      if (url.pathname === '/lrs/activities/state') {
        const key = stateKey(url.searchParams);
        const registration = url.searchParams.get('registration');
        if (!this.authorized(req, registration)) {
          this.problems.push(`state ${req.method} with wrong credentials`);
          return answer(401);
        }
        if (req.method === 'GET') {
          const scripted = this.scriptedStateReads.shift();
          if (scripted === 'not-json') return answer(200, '{not json', 'text/plain');
          if (scripted !== undefined && scripted !== 200) return answer(scripted);
          const stored = this.states.get(key);
          return stored === undefined ? answer(404) : answer(200, stored);
        }
        if (req.method === 'PUT') {
          if (url.searchParams.get('stateId') === 'LMS.LaunchData') this.problems.push('the AU wrote LMS.LaunchData');
          if (req.headers['content-type'] !== 'application/json')
            this.problems.push('state written without JSON content type');
          this.states.set(key, body);
          return answer(204);
        }
      }
      return answer(404);
    }

    const file = this.files.get(decodeURIComponent(url.pathname));
    if (file === undefined) return answer(404, '', 'text/plain');
    return answer(
      200,
      typeof file === 'string' ? file : (Buffer.from(file) as unknown as string),
      TYPES[extname(url.pathname)] ?? 'application/octet-stream',
    );
  }
}

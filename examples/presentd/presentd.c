/* A stand-in for the presentation daemon, so that the pages show live
 * state: it creates the shared block, publishes a few connected clients,
 * the supervisor value and a login code that changes now and then, and
 * removes the segment again on SIGTERM or SIGINT.
 *
 *   presentd [--code-interval SECONDS]
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/shm.h>
#include <unistd.h>

#include <OmCgi.h>

static volatile sig_atomic_t gStop = 0;

static void on_signal(int sig) {
  (void)sig;
  gStop = 1;
}

/* The clients of the demo; addresses from the documentation range. */
static const struct {
  const char *name;
  unsigned char ip[4];
} kClients[] = {
    {"ptg", {0, 0, 0, 0}}, /* the device's own media player */
    {"Anna's laptop", {192, 0, 2, 10}},
    {"Meeting room PC", {192, 0, 2, 11}},
    {"Ben's phone", {192, 0, 2, 23}},
};
enum { CLIENTS = sizeof kClients / sizeof kClients[0] };

static unsigned random_number(void) {
  unsigned value = 0;
  FILE *f = fopen("/dev/urandom", "rb");
  if (f == NULL || fread(&value, sizeof value, 1, f) != 1) value = (unsigned)rand();
  if (f != NULL) fclose(f);
  return value;
}

static void new_login_code(void) {
  char code[5];
  snprintf(code, sizeof code, "%04u", random_number() % 10000u);
  omset_wms_logincode(code);
}

/* One client presents at a time, in turn. */
static int publish_clients(int shmid, unsigned turn) {
  static ZntUser table[OM_ZNT_USER_COUNT];
  unsigned i;
  memset(table, 0, sizeof table);
  for (i = 0; i < CLIENTS; ++i) {
    ZntUser *u = &table[i];
    snprintf(u->name, sizeof u->name, "%s", kClients[i].name);
    memcpy(&u->ip, kClients[i].ip, 4);
    u->state = (i == 1 + turn % (CLIENTS - 1)) ? 3 : 1;
  }
  /* Write over a fresh copy, so that a supervisor value a page set stays. */
  if (wms_GetZNT_info(shmid, &zntinfo) != 1) return -1;
  wms_znt_set_model_name(shmid, "ZNT500");
  wms_znt_set_user(shmid, table, CLIENTS);
  wms_znt_set_user_count(shmid, CLIENTS);
  return 0;
}

/* wms_final takes id 0 for "no segment", but 0 is a real id: the first
 * segment of a fresh IPC namespace gets it. */
static int remove_segment(int shmid) {
  if (shmid == 0) return shmctl(shmid, IPC_RMID, NULL) == 0 ? 0 : -1;
  return wms_final(shmid) == 1 ? 0 : -1;
}

int main(int argc, char **argv) {
  struct sigaction sa;
  unsigned interval = 60, tick = 0;
  int shmid;

  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    printf("usage: presentd [--code-interval SECONDS]\n\n"
           "Stand-in presentation daemon: creates the shared block (key %d), publishes\n"
           "%d clients, supervisor none and a login code that changes every SECONDS\n"
           "(default 60); SIGTERM or SIGINT removes the segment and ends it.\n",
           OM_WMS_SHM_KEY, (int)CLIENTS);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "--code-interval") == 0 && atoi(argv[2]) > 0) {
    interval = (unsigned)atoi(argv[2]);
  } else if (argc != 1) {
    fprintf(stderr, "usage: presentd [--code-interval SECONDS]\n");
    return 2;
  }
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);

  shmid = wms_Init();
  if (shmid < 0) return 1;
  if (publish_clients(shmid, 0) != 0) {
    remove_segment(shmid);
    return 1;
  }
  wms_SetSupervisor(shmid, -1);
  new_login_code();
  printf("presentd: shared block %d, %d clients\n", shmid, CLIENTS);
  fflush(stdout);

  while (!gStop) {
    sleep(1); /* a signal cuts the sleep short */
    if (gStop) break;
    ++tick;
    if (tick % interval == 0) new_login_code();
    if (tick % 20 == 0) publish_clients(shmid, tick / 20);
  }
  if (remove_segment(shmid) != 0) {
    perror("presentd: removing the shared block");
    return 1;
  }
  return 0;
}
